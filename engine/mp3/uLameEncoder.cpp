// LAME encoder of the MP3 plug-in.
#include "uLameEncoder.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint32_t ChunkFrames = 65536;  // bounds the output buffer per LAME call

// LAME's own bound for the output of n samples per channel.
size_t OutputBound(size_t Frames)
{
    return Frames + Frames / 4 + 7200;
}

}  // namespace

std::unique_ptr<TLameEncoder> TLameEncoder::Create(uint32_t SampleRate, uint32_t Channels, const TMp3Options& Options,
                                                   std::string& Why)
{
    lame_t L = lame_init();
    if (!L) {
        Why = "lame_init failed";
        return nullptr;
    }
    lame_set_in_samplerate(L, static_cast<int>(SampleRate));
    // Never resample: the file must hold exactly the frames that went in.
    lame_set_out_samplerate(L, static_cast<int>(SampleRate));
    lame_set_num_channels(L, static_cast<int>(Channels));
    lame_set_VBR(L, vbr_off);
    lame_set_brate(L, Options.Kbps);
    lame_set_quality(L, Options.Quality);
    if (Channels == 1 || Options.Mode == 'm')
        lame_set_mode(L, MONO);
    else
        lame_set_mode(L, Options.Mode == 's' ? STEREO : JOINT_STEREO);
    lame_set_bWriteVbrTag(L, 1);           // the information frame, filled in by Finish
    lame_set_write_id3tag_automatic(L, 0);  // it must be the file's first frame
    const int Rc = lame_init_params(L);
    if (Rc < 0) {
        Why = "lame_init_params failed (" + std::to_string(Rc) + ")";
        lame_close(L);
        return nullptr;
    }
    return std::unique_ptr<TLameEncoder>(new TLameEncoder(L, Channels));
}

TLameEncoder::~TLameEncoder()
{
    lame_close(FLame);
}

bool TLameEncoder::Encode(const void* Pcm, uint32_t Length, ZorBassEncEmit* Emit, void* Sink)
{
    const auto* Samples = static_cast<const short*>(Pcm);
    uint32_t Frames = Length / (2 * FChannels);
    while (Frames > 0) {
        const uint32_t N = std::min(Frames, ChunkFrames);
        FOut.resize(OutputBound(N));
        int Written;
        // LAME takes non-const buffers but does not write to them.
        if (FChannels == 2)
            Written = lame_encode_buffer_interleaved(FLame, const_cast<short*>(Samples), static_cast<int>(N), FOut.data(),
                                                     static_cast<int>(FOut.size()));
        else
            Written = lame_encode_buffer(FLame, Samples, nullptr, static_cast<int>(N), FOut.data(),
                                         static_cast<int>(FOut.size()));
        if (Written < 0) {
            std::fprintf(stderr, "zor-bass: lame_encode_buffer failed (%d)\n", Written);
            return false;
        }
        if (Written > 0)
            Emit(Sink, FOut.data(), static_cast<uint32_t>(Written), ZOR_BASS_ENCODE_NOSEEK);
        Samples += static_cast<size_t>(N) * FChannels;
        Frames -= N;
    }
    return true;
}

bool TLameEncoder::Finish(ZorBassEncEmit* Emit, void* Sink)
{
    FOut.resize(OutputBound(0));
    const int Written = lame_encode_flush(FLame, FOut.data(), static_cast<int>(FOut.size()));
    if (Written < 0) {
        std::fprintf(stderr, "zor-bass: lame_encode_flush failed (%d)\n", Written);
        return false;
    }
    if (Written > 0)
        Emit(Sink, FOut.data(), static_cast<uint32_t>(Written), ZOR_BASS_ENCODE_NOSEEK);
    // The information frame replaces the empty one LAME put first in the file.
    const size_t TagSize = lame_get_lametag_frame(FLame, nullptr, 0);
    if (TagSize > 0) {
        FOut.resize(TagSize);
        const size_t Got = lame_get_lametag_frame(FLame, FOut.data(), FOut.size());
        if (Got > 0 && Got <= FOut.size())
            Emit(Sink, FOut.data(), static_cast<uint32_t>(Got), 0);
    }
    return true;
}
