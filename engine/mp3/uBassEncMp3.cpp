// Entry points of libbassenc_mp3.so: starts a LAME encoder on a push stream and registers
// it with the encoder add-on.
#include <cstdio>
#include <memory>
#include <string>

#include "uLameEncoder.h"
#include "uMp3Options.h"
#include "uUtf16Text.h"
#include "zor_bass_internal.h"

namespace {

// Nothing may throw back into the encoder add-on: a failure is a false result.
ZorBassBool Encode(void* Self, const void* Pcm, uint32_t Length, ZorBassEncEmit* Emit, void* Sink)
{
    try {
        return static_cast<TLameEncoder*>(Self)->Encode(Pcm, Length, Emit, Sink) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Called at most once per encoder, with the encoder's lock held; a 0 here makes BASS_Encode_Stop
// report ZOR_BASS_ERROR_ENCODER.
ZorBassBool Finish(void* Self, ZorBassEncEmit* Emit, void* Sink)
{
    try {
        return static_cast<TLameEncoder*>(Self)->Finish(Emit, Sink) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Runs when the last reference to the add-on's encoder goes, which after a failed start means
// without a Finish before it.
void Destroy(void* Self)
{
    delete static_cast<TLameEncoder*>(Self);
}

// Each registered encoder keeps a pointer to this table and calls through it until destroyed, so
// it needs static lifetime.
constexpr ZorBassEncoderOps LameOps{Encode, Finish, Destroy};

std::string OptionText(const void* Options, uint32_t Flags)
{
    if (!Options)
        return {};
    if (Flags & ZOR_BASS_UNICODE)
        return Utf16TextToUtf8(static_cast<const char16_t*>(Options));
    return static_cast<const char*>(Options);
}

ZorBassHandle Refuse(int32_t Code)
{
    ZorBass_SetError(Code);
    return 0;
}

}  // namespace

extern "C" {

ZOR_BASS_API uint32_t BASS_Encode_MP3_GetVersion(void)
{
    return ZOR_BASS_VERSION;
}

ZOR_BASS_API ZorBassHandle BASS_Encode_MP3_Start(ZorBassHandle channel, const void* options, uint32_t flags,
                                                 ZorBassEncodeProcEx* proc, void* user)
{
    try {
        uint32_t Freq = 0, Chans = 0;
        // Checked first because it also fills Freq and Chans; a bad channel is therefore reported
        // even when proc is null too.
        if (!ZorBass_PushStreamFormat(channel, &Freq, &Chans))
            return Refuse(ZOR_BASS_ERROR_HANDLE);
        // The mask clears only the top bit: flags 0x80000001 leaves 1 and is refused.
        if (!proc || (flags & ~ZOR_BASS_UNICODE))
            return Refuse(ZOR_BASS_ERROR_ILLPARAM);
        if (Chans > 2 || !IsMp3SampleRate(Freq))
            return Refuse(ZOR_BASS_ERROR_FORMAT);
        TMp3Options Parsed;
        std::string Why;
        const std::string Text = OptionText(options, flags);
        if (!ParseMp3Options(Text, Freq, Parsed, Why)) {
            std::fprintf(stderr, "zor-bass: MP3 options \"%s\" refused: %s\n", Text.c_str(), Why.c_str());
            return Refuse(ZOR_BASS_ERROR_ENCOPTIONS);
        }
        auto Lame = TLameEncoder::Create(Freq, Chans, Parsed, Why);
        if (!Lame) {
            std::fprintf(stderr, "zor-bass: %s\n", Why.c_str());
            return Refuse(ZOR_BASS_ERROR_ENCODER);
        }
        // Ownership passes with release(): ZorBassEnc_Start destroys the encoder through LameOps
        // on its failing paths, so keeping it in Lame would free it twice. It also sets the error
        // number, so its result is returned unchanged.
        return ZorBassEnc_Start(channel, &LameOps, Lame.release(), proc, user);
    } catch (const std::bad_alloc&) {
        // Must precede the catch-all, which would otherwise report lack of memory as
        // ZOR_BASS_ERROR_UNKNOWN.
        return Refuse(ZOR_BASS_ERROR_MEM);
    } catch (...) {
        return Refuse(ZOR_BASS_ERROR_UNKNOWN);
    }
}

}  // extern "C"
