// Run-time binding of the audio library layer (Bibliotecas/libbass.so, libbassenc.so,
// libbassenc_mp3.so): the function tables the audio and recorder modules call through, and
// the loaders that fill them by name. Nothing links the layer at build time; the entry
// points' types come from the layer's own headers.
//
// A record is either wholly filled (every entry a valid function) or wholly cleared: no
// failed load leaves a half-filled record or a library loaded. Records are plain values;
// copies stay valid while the original's libraries are loaded.
#pragma once

#include <string>
#include <string_view>

#include "zor_bass.h"
#include "zor_bassenc.h"

struct TBassCoreApi {
    void* Module = nullptr;  // dlopen handle of libbass.so, null when not loaded

    decltype(&::BASS_GetVersion) BASS_GetVersion = nullptr;
    decltype(&::BASS_ErrorGetCode) BASS_ErrorGetCode = nullptr;
    decltype(&::BASS_SetConfig) BASS_SetConfig = nullptr;
    decltype(&::BASS_Init) BASS_Init = nullptr;
    decltype(&::BASS_Free) BASS_Free = nullptr;
    decltype(&::BASS_StreamCreate) BASS_StreamCreate = nullptr;
    decltype(&::BASS_StreamFree) BASS_StreamFree = nullptr;
    decltype(&::BASS_StreamPutData) BASS_StreamPutData = nullptr;
    decltype(&::BASS_RecordGetDeviceInfo) BASS_RecordGetDeviceInfo = nullptr;
    decltype(&::BASS_RecordInit) BASS_RecordInit = nullptr;
    decltype(&::BASS_RecordGetDevice) BASS_RecordGetDevice = nullptr;
    decltype(&::BASS_RecordFree) BASS_RecordFree = nullptr;
    decltype(&::BASS_RecordGetInfo) BASS_RecordGetInfo = nullptr;
    decltype(&::BASS_RecordGetInputName) BASS_RecordGetInputName = nullptr;
    decltype(&::BASS_RecordSetInput) BASS_RecordSetInput = nullptr;
    decltype(&::BASS_RecordGetInput) BASS_RecordGetInput = nullptr;
    decltype(&::BASS_RecordStart) BASS_RecordStart = nullptr;
    decltype(&::BASS_ChannelIsActive) BASS_ChannelIsActive = nullptr;
    decltype(&::BASS_ChannelStop) BASS_ChannelStop = nullptr;
    decltype(&::BASS_ChannelGetData) BASS_ChannelGetData = nullptr;
};

struct TBassEncApi {
    void* EncModule = nullptr;  // dlopen handle of libbassenc.so
    void* Mp3Module = nullptr;  // dlopen handle of libbassenc_mp3.so

    decltype(&::BASS_Encode_GetVersion) BASS_Encode_GetVersion = nullptr;
    decltype(&::BASS_Encode_Stop) BASS_Encode_Stop = nullptr;
    decltype(&::BASS_Encode_IsActive) BASS_Encode_IsActive = nullptr;
    decltype(&::BASS_Encode_MP3_GetVersion) BASS_Encode_MP3_GetVersion = nullptr;
    decltype(&::BASS_Encode_MP3_Start) BASS_Encode_MP3_Start = nullptr;
};

// Folder: the library folder (UTF-8 or UTF-16), with or without a trailing '/'.
// ErrorText (UTF-8) is empty on success and otherwise one of:
//   "Arquivo não encontrado: <full path>"
//   "Falha ao carregar <full path> (erro Windows <errno>)."
//   "Função \"<name>\" não encontrada na biblioteca BASS."
// Blocking: these open and close shared libraries; callers hold their module's lock.

// Loads libbass.so from Folder and resolves its twenty entry points in the record's order.
bool LoadCore(const std::string& Folder, TBassCoreApi& Api, std::string& ErrorText);
bool LoadCore(std::u16string_view Folder, TBassCoreApi& Api, std::string& ErrorText);
// Drops this record's reference to libbass.so (if loaded) and clears the record.
void UnloadCore(TBassCoreApi& Api);

// Loads libbassenc.so and libbassenc_mp3.so from Folder (both files are checked before
// either is loaded) and resolves their five entry points.
bool LoadEncoders(const std::string& Folder, TBassEncApi& EncApi, std::string& ErrorText);
bool LoadEncoders(std::u16string_view Folder, TBassEncApi& EncApi, std::string& ErrorText);
// Frees libbassenc_mp3.so, then libbassenc.so, and clears the record.
void UnloadEncoders(TBassEncApi& EncApi);
