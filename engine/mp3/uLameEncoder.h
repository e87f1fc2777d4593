// One LAME encoding of one MP3 file, constant bit rate, with the information frame LAME
// fills in at the end (frame count, encoder delay, padding) so decoders can trim the file
// to exactly the samples that went in.
#pragma once

#include <lame/lame.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uInfoFrame.h"
#include "uMp3Options.h"
#include "zor_bass_internal.h"

class TLameEncoder {
public:
    // Null with Why (for the log) when LAME refuses the settings.
    static std::unique_ptr<TLameEncoder> Create(uint32_t SampleRate, uint32_t Channels, const TMp3Options& Options,
                                                std::string& Why);
    ~TLameEncoder();
    TLameEncoder(const TLameEncoder&) = delete;
    TLameEncoder& operator=(const TLameEncoder&) = delete;

    // Length bytes of interleaved s16le PCM (whole frames); output appended through Emit.
    bool Encode(const void* Pcm, uint32_t Length, ZorBassEncEmit* Emit, void* Sink);
    // Flushes LAME's remaining frames, then rewrites the information frame at offset 0.
    bool Finish(ZorBassEncEmit* Emit, void* Sink);

private:
    TLameEncoder(lame_t Lame, uint32_t Channels) : FLame(Lame), FChannels(Channels) {}

    // LAME output, in file order; puts our own Info frame first when LAME writes none.
    void EmitAudio(const unsigned char* Bytes, uint32_t Length, ZorBassEncEmit* Emit, void* Sink);
    std::vector<uint8_t> OwnInfoFrame() const;

    lame_t FLame;
    const uint32_t FChannels;
    std::vector<unsigned char> FOut;
    bool FOwnInfo = false;      // LAME leaves the Info frame out at this bit rate
    uint32_t FFirstHeader = 0;  // header of the first audio frame (own Info frame only)
    size_t FInfoSize = 0;       // bytes our Info frame takes at the start of the file
    uint64_t FAudioBytes = 0;   // bytes LAME produced
    uint64_t FSamples = 0;      // frames of PCM that went in
    int FKbps = 0;
    int FQuality = 0;
};
