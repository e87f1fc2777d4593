// The frame account of one capture run, and the rule the watchdog and the capture callback
// follow with it: frames elapsed on the monotonic clock since the capture started against
// frames delivered (captured plus inserted silence, less dropped audio). Silence goes in
// only for a stall, a time without data longer than the source's own delivery rhythm
// explains, and only up to the deficit; audio that arrives late after such silence is
// dropped, never more than the silence it stood for, so the recording stays on the clock.
//
// Pure arithmetic on the times the caller passes in (monotonic milliseconds): the module
// keeps one account under its levels lock, and tests drive it without a clock or a server.
#pragma once

#include <cstdint>

#include "uZORContracts.h"

// The largest block of silence handed over at once: 2000 ms.
inline constexpr uint32_t kMaxSilenceFrames = 2 * ZOR_PCM_SAMPLE_RATE;
// The shortest time without data that can be a stall: 2 s.
inline constexpr uint64_t kMinStallFrames = 2 * ZOR_PCM_SAMPLE_RATE;

constexpr uint64_t FramesOfMs(uint64_t Ms)
{
    return Ms * ZOR_PCM_SAMPLE_RATE / 1000;
}

enum class TAccountAction { Nothing, Insert, Drop };

struct TAccountDecision {
    TAccountAction Action = TAccountAction::Nothing;
    uint32_t Frames = 0;
};

// What the rule looks at, all in frames.
struct TAccountFacts {
    int64_t Elapsed = 0;   // on the account's clock, which follows a source while it delivers
    int64_t Delivered = 0; // handed on so far: captured plus inserted, less dropped
    uint64_t Quiet = 0;    // since the last captured block (or the start of the capture)
    uint64_t Fragment = 0; // what the server granted to hand over at once; 0 when unknown
    uint64_t Rhythm = 0;   // what the source was seen to hand over at once; 0 before any
    uint64_t Credit = 0;   // inserted silence that late audio has not made up yet
    uint64_t Lead = 0;     // how far ahead the source was when the stall began
    uint32_t Incoming = 0; // a captured block arriving now; 0 for a watchdog pass
};

// The time without data that a source's own delivery explains: the larger of 2 s, twice the
// granted fragment and twice the source's handover size.
uint64_t StallTolerance(uint64_t Fragment, uint64_t Rhythm);

// The rule. A watchdog pass (Incoming 0) inserts silence only in a stall (Quiet beyond the
// tolerance) and only up to the deficit (Elapsed - Delivered), at most kMaxSilenceFrames at
// once. A captured block gives up from its front what would put the account further ahead
// of the clock than the source's own lead (a source that hands over the coming seconds is
// that far ahead after every handover), never more than Credit. Anything else: nothing.
TAccountDecision DecideAccount(const TAccountFacts& Facts);

class TAudioFrameAccount {
public:
    // A new capture run at NowMs; the start counts as data.
    void Start(uint64_t NowMs);
    // The recording runs from NowMs with the fragment the server granted (frames, 0 when
    // unknown). Until the first block, the time spent connecting is not recording time.
    void Running(uint64_t NowMs, uint64_t FragmentFrames);
    // A captured block of Frames arrived at NowMs: the frames to drop from its front (the
    // rest is delivered). A block of no whole frame only counts as data.
    uint32_t Captured(uint64_t NowMs, uint32_t Frames);
    // A watchdog pass at NowMs: the frames of silence to deliver now, 0 for none. They count
    // as delivered from here on.
    uint32_t Pass(uint64_t NowMs);

    // Elapsed minus delivered at NowMs: the deficit, negative when ahead.
    int64_t Lag(uint64_t NowMs) const { return Elapsed(NowMs) - FDelivered; }
    int64_t Delivered() const { return FDelivered; }
    uint64_t Inserted() const { return FInserted; }
    uint64_t Dropped() const { return FDropped; }
    // What the source hands over at once: its latest handover, or a larger one it made
    // within four times that one's length (a burst source repeats its bursts well within
    // that; a one-off catch-up is forgotten soon after).
    uint64_t Rhythm(uint64_t NowMs) const;
    uint64_t Tolerance(uint64_t NowMs) const { return StallTolerance(FFragment, Rhythm(NowMs)); }

private:
    int64_t Elapsed(uint64_t NowMs) const;
    TAccountFacts Facts(uint64_t NowMs, uint32_t Incoming) const;
    void FollowSource();

    uint64_t FStartMs = 0;
    // Frames the clock was set back (negative: forward) to follow the source's own pace.
    int64_t FShift = 0;
    int64_t FDelivered = 0;
    uint64_t FCredit = 0;
    uint64_t FInserted = 0;
    uint64_t FDropped = 0;
    uint64_t FFragment = 0;
    uint64_t FLastDataMs = 0;
    bool FHadData = false;
    // From the first silence of a stall until late audio made it up or audio has flowed
    // again for a tolerance; meanwhile the clock stays put.
    bool FStallOpen = false;
    uint64_t FStallLead = 0;
    bool FResumed = false;
    uint64_t FResumedMs = 0;
    // Handovers: blocks that come one right after the other (sooner than half the last
    // one's length and than 10 ms) are one handover of the source; a pause begins the next.
    uint64_t FLastBlock = 0;
    uint64_t FHandover = 0; // the current (or last) handover's size
    uint64_t FPeak = 0;     // the largest recent one, and when it ended
    uint64_t FPeakMs = 0;
};
