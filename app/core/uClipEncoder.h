// The MP3 file of a clip, encoded through the program's own audio library layer as the
// recorder encodes its segments: a push stream with the layer's MP3 encoder attached, PCM put
// in and pulled through, the encoded bytes written at the offsets the encoder gives, and on
// finishing the Info frame (encoder delay, padding, frame count) written back at offset 0,
// so that a gapless decoder gives exactly the frames put in. The libraries are loaded by
// path from the program's "Bibliotecas" folder and need no initialisation of the layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uBassDynamic.h"
#include "uZORUniqueFd.h"

class TClipEncoder {
public:
    TClipEncoder() = default;
    ~TClipEncoder();  // Abort()
    TClipEncoder(const TClipEncoder&) = delete;
    TClipEncoder& operator=(const TClipEncoder&) = delete;

    // Loads the layer from LibraryFolder, creates Path (which must not exist; mode 0644
    // less the umask) and starts a CBR encoder of Kbps for 16-bit PCM of Rate and Channels.
    // False with a Portuguese Error, leaving no file behind.
    bool Begin(const std::string& LibraryFolder, const std::string& Path, uint32_t Rate, int Channels,
               int Kbps, std::string& Error);
    // The same into memory: Bytes() holds the stream once finished.
    bool BeginInMemory(const std::string& LibraryFolder, uint32_t Rate, int Channels, int Kbps, std::string& Error);
    std::vector<uint8_t>& Bytes() { return FMemory; }
    // Encodes Frames frames of interleaved PCM.
    bool Put(const int16_t* Pcm, int64_t Frames, std::string& Error);
    // Encodes Frames frames of silence.
    bool PutSilence(int64_t Frames, std::string& Error);
    // Stops the encoder (its tail and the Info frame go out) and syncs and closes the file.
    bool Finish(std::string& Error);
    // Stops everything and removes the file, when one was begun and not finished.
    void Abort();

private:
    static void EncoderProc(ZorBassHandle Encoder, ZorBassHandle Channel, const void* Buffer, uint32_t Length,
                            uint64_t Offset, void* User);
    bool Start(const std::string& LibraryFolder, uint32_t Rate, int Channels, int Kbps, std::string& Error);
    bool Drain(std::string& Error);
    bool WriteFailed(std::string& Error);
    void Release();

    TBassCoreApi FBass;
    TBassEncApi FBassEnc;
    ZorBassHandle FStream = 0;
    ZorBassHandle FEncoder = 0;
    TZORUniqueFd FFile;
    std::string FPath;
    int FChannels = 0;
    int64_t FPos = 0;
    int FWriteError = 0;  // errno of the first failed write; nothing is written after it
    bool FFinished = false;
    bool FInMemory = false;
    std::vector<uint8_t> FMemory;
    std::vector<uint8_t> FSink;  // what a pull hands back (the encoder takes its own copy)
};
