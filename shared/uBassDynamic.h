// Run-time binding of the audio library layer (Bibliotecas/libbass.so, libbassenc.so,
// libbassenc_mp3.so): the function tables the audio and recorder modules call through, and
// the loaders that fill them by name. Nothing links the layer at build time; the entry
// points' types come from the layer's own headers, their names from the lists below.
//
// A record is either wholly filled (every entry a valid function) or wholly cleared: no
// failed load leaves a half-filled record or a library loaded. Records are plain values;
// copies stay valid while the original's libraries are loaded.
#pragma once

#include <string>
#include <string_view>

#include "uZORLibrary.h"
#include "zor_bass.h"
#include "zor_bassenc.h"

// The entry points of each library, in the order they are resolved.
#define ZOR_BASS_CORE_ENTRIES(X)                                                           \
    X(BASS_GetVersion) X(BASS_ErrorGetCode) X(BASS_SetConfig) X(BASS_Init) X(BASS_Free)    \
    X(BASS_StreamCreate) X(BASS_StreamFree) X(BASS_StreamPutData)                          \
    X(BASS_RecordGetDeviceInfo) X(BASS_RecordInit) X(BASS_RecordGetDevice)                 \
    X(BASS_RecordFree) X(BASS_RecordGetInfo) X(BASS_RecordGetInputName)                    \
    X(BASS_RecordSetInput) X(BASS_RecordGetInput) X(BASS_RecordStart)                      \
    X(BASS_ChannelIsActive) X(BASS_ChannelStop) X(BASS_ChannelGetData)                     \
    X(BASS_ChannelGetAttribute)
#define ZOR_BASS_ENC_ENTRIES(X) \
    X(BASS_Encode_GetVersion) X(BASS_Encode_Stop) X(BASS_Encode_IsActive)
#define ZOR_BASS_MP3_ENTRIES(X) X(BASS_Encode_MP3_GetVersion) X(BASS_Encode_MP3_Start)

// A field typed after the layer's declaration of the entry, and its step in a binding walk.
#define ZOR_BASS_FIELD(Name) decltype(&::Name) Name = nullptr;
#define ZOR_BASS_BIND(Name) &&Bind(#Name, Name)

struct TBassCoreApi {
    void* Module = nullptr;  // dlopen handle of libbass.so, null when not loaded
    ZOR_BASS_CORE_ENTRIES(ZOR_BASS_FIELD)

    bool BindEntries(TZORBinder& Bind) { return true ZOR_BASS_CORE_ENTRIES(ZOR_BASS_BIND); }
};

struct TBassEncApi {
    void* EncModule = nullptr;  // dlopen handle of libbassenc.so
    void* Mp3Module = nullptr;  // dlopen handle of libbassenc_mp3.so
    ZOR_BASS_ENC_ENTRIES(ZOR_BASS_FIELD)
    ZOR_BASS_MP3_ENTRIES(ZOR_BASS_FIELD)

    bool BindEncEntries(TZORBinder& Bind) { return true ZOR_BASS_ENC_ENTRIES(ZOR_BASS_BIND); }
    bool BindMp3Entries(TZORBinder& Bind) { return true ZOR_BASS_MP3_ENTRIES(ZOR_BASS_BIND); }
};

#undef ZOR_BASS_BIND
#undef ZOR_BASS_FIELD

// Folder: the library folder (UTF-8 or UTF-16), with or without a trailing '/'.
// ErrorText (UTF-8) is empty on success and otherwise one of:
//   "Arquivo não encontrado: <full path>"
//   "Falha ao carregar <full path> (erro <errno>: <descrição>)."
//   "Função \"<name>\" não encontrada na biblioteca BASS."
// Blocking: these open and close shared libraries; callers hold their module's lock.

// Loads libbass.so from Folder and resolves its twenty-one entry points in the record's order.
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
