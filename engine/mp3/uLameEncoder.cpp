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
    std::unique_ptr<TLameEncoder> E(new TLameEncoder(L, Channels));
    E->FOwnInfo = !LameInfoFits(Options.Kbps, SampleRate, lame_get_mode(L) == MONO);
    E->FKbps = Options.Kbps;
    E->FQuality = Options.Quality;
    return E;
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
            EmitAudio(FOut.data(), static_cast<uint32_t>(Written), Emit, Sink);
        FSamples += N;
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
        EmitAudio(FOut.data(), static_cast<uint32_t>(Written), Emit, Sink);
    if (FOwnInfo) {
        if (FInfoSize > 0) {
            const auto Frame = OwnInfoFrame();
            Emit(Sink, Frame.data(), static_cast<uint32_t>(Frame.size()), 0);
        }
        return true;
    }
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

void TLameEncoder::EmitAudio(const unsigned char* Bytes, uint32_t Length, ZorBassEncEmit* Emit, void* Sink)
{
    if (FOwnInfo && FInfoSize == 0 && Length >= 4) {
        // LAME's output starts with the first frame's header: the Info frame takes its
        // version, rate and mode. Written now with empty counts, completed by Finish.
        FFirstHeader = (uint32_t(Bytes[0]) << 24) | (uint32_t(Bytes[1]) << 16) | (uint32_t(Bytes[2]) << 8) | Bytes[3];
        const auto Frame = OwnInfoFrame();
        FInfoSize = Frame.size();
        if (FInfoSize > 0)
            Emit(Sink, Frame.data(), static_cast<uint32_t>(Frame.size()), ZOR_BASS_ENCODE_NOSEEK);
        else
            FOwnInfo = false;  // not a header we know: leave the file without one
    }
    FAudioBytes += Length;
    Emit(Sink, Bytes, Length, ZOR_BASS_ENCODE_NOSEEK);
}

std::vector<uint8_t> TLameEncoder::OwnInfoFrame() const
{
    TInfoFields F;
    const auto FrameSamples = static_cast<uint64_t>(lame_get_framesize(FLame));
    const auto Frames = static_cast<uint64_t>(lame_get_frameNum(FLame));
    F.Frames = static_cast<uint32_t>(Frames);
    F.EncoderDelay = static_cast<uint32_t>(lame_get_encoder_delay(FLame));
    const uint64_t Covered = Frames * FrameSamples;
    F.Padding = Covered > FSamples + F.EncoderDelay ? static_cast<uint32_t>(Covered - FSamples - F.EncoderDelay) : 0;
    F.LowpassHz = static_cast<uint32_t>(std::max(0, lame_get_lowpassfreq(FLame)));
    F.Kbps = static_cast<uint32_t>(FKbps);
    F.Quality = static_cast<uint32_t>(FQuality);
    F.Encoder = std::string("LAME") + get_lame_short_version();
    const size_t InfoSize = FInfoSize;
    F.Bytes = static_cast<uint32_t>(std::min<uint64_t>(FAudioBytes + InfoSize, 0xFFFFFFFFu));
    return BuildInfoFrame(FFirstHeader, F);
}
