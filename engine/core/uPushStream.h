// Decode-only push stream: pushed PCM is held until pulled; a pull hands whole frames to the
// taps attached to the stream (the encoders) on the pulling thread, in pull order.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "uChannels.h"
#include "zor_bass_internal.h"

class TPushStream final : public TChannel {
public:
    TPushStream(ZorBassHandle Handle, uint32_t Freq, uint32_t Chans);

    uint32_t Freq() const { return FFreq; }
    uint32_t Chans() const { return FChans; }

    // Appends bytes; returns the bytes pending afterwards (saturated), never fails.
    uint32_t Put(const void* Data, uint32_t Length);
    uint32_t IsActive() override;
    void Stop() override;  // discards what is pending
    uint32_t GetData(void* Buffer, uint32_t Length) override;

    void Attach(const ZorBassTap& Tap);
    void Detach(uintptr_t Self);
    // The stream is being freed: every attached tap's Freed runs once, then they are gone.
    void ReleaseTaps();

private:
    struct TTapEntry {
        ZorBassTap Tap;
        bool Detached = false;
    };

    const uint32_t FFreq;
    const uint32_t FChans;
    const uint32_t FFrameBytes;

    std::mutex FDataLock;  // FData, FReadPos
    std::vector<uint8_t> FData;
    size_t FReadPos = 0;

    using TTapList = std::vector<std::shared_ptr<TTapEntry>>;

    // Held across a whole pull (take + feed), so pulls stay in order and a detach waits for
    // the pull in progress; recursive so that an encoder callback may stop another encoder
    // of this stream (not its own: that encoder's lock is held while its callback runs).
    std::recursive_mutex FPullLock;
    // Never changed in place: attaching and detaching install a new list, so a pull feeds
    // from the list it took a reference to (no copy, no allocation on the audio path) while a
    // callback attaches or detaches. Null when no tap is attached.
    std::shared_ptr<const TTapList> FTaps;
    std::vector<uint8_t> FScratch;  // pull target when the caller passes no buffer
};
