// The frame account of a capture run and its rule (see the header).
#include "uAudioFrameAccount.h"

#include <algorithm>

namespace {

// Milliseconds from From to To, 0 when To is not later: the account never takes a time
// that runs backwards for a negative span.
uint64_t MsBetween(uint64_t From, uint64_t To)
{
    return To > From ? To - From : 0;
}

// The least pause between two blocks that ends a handover: the server splits what it hands
// over at once into pieces down to a frame, which come within a millisecond or two.
constexpr uint64_t kHandoverPause = FramesOfMs(10);

} // namespace

uint64_t StallTolerance(uint64_t Fragment, uint64_t Rhythm)
{
    return std::max({kMinStallFrames, 2 * Fragment, 2 * Rhythm});
}

TAccountDecision DecideAccount(const TAccountFacts& Facts)
{
    if (Facts.Incoming > 0) {
        const int64_t ahead =
            Facts.Delivered + Facts.Incoming - Facts.Elapsed - static_cast<int64_t>(Facts.Lead);
        if (Facts.Credit == 0 || ahead <= 0)
            return {};
        const uint64_t drop =
            std::min({static_cast<uint64_t>(ahead), Facts.Credit, static_cast<uint64_t>(Facts.Incoming)});
        return {TAccountAction::Drop, static_cast<uint32_t>(drop)};
    }
    if (Facts.Quiet <= StallTolerance(Facts.Fragment, Facts.Rhythm))
        return {};
    const int64_t deficit = Facts.Elapsed - Facts.Delivered;
    if (deficit <= 0)
        return {};
    return {TAccountAction::Insert, static_cast<uint32_t>(std::min<int64_t>(deficit, kMaxSilenceFrames))};
}

void TAudioFrameAccount::Start(uint64_t NowMs)
{
    *this = TAudioFrameAccount{};
    FStartMs = NowMs;
    FLastDataMs = NowMs;
}

void TAudioFrameAccount::Running(uint64_t NowMs, uint64_t FragmentFrames)
{
    FFragment = FragmentFrames;
    if (!FHadData && FDelivered == 0) {
        FStartMs = NowMs;
        FLastDataMs = NowMs;
    }
}

int64_t TAudioFrameAccount::Elapsed(uint64_t NowMs) const
{
    return static_cast<int64_t>(FramesOfMs(MsBetween(FStartMs, NowMs))) - FShift;
}

uint64_t TAudioFrameAccount::Rhythm(uint64_t NowMs) const
{
    const bool peakAlive = MsBetween(FPeakMs, NowMs) * ZOR_PCM_SAMPLE_RATE <= 4 * FPeak * 1000;
    return std::max(FHandover, peakAlive ? FPeak : 0);
}

TAccountFacts TAudioFrameAccount::Facts(uint64_t NowMs, uint32_t Incoming) const
{
    TAccountFacts facts;
    facts.Elapsed = Elapsed(NowMs);
    facts.Delivered = FDelivered;
    facts.Quiet = FramesOfMs(MsBetween(FLastDataMs, NowMs));
    facts.Fragment = FFragment;
    facts.Rhythm = Rhythm(NowMs);
    facts.Credit = FCredit;
    facts.Lead = FStallOpen ? FStallLead : 0;
    facts.Incoming = Incoming;
    return facts;
}

void TAudioFrameAccount::FollowSource()
{
    // Where the last handover left the account. Behind: the source's own pace (a card
    // clock a little slow, a late block it then made up), not a stall, so the clock
    // follows. Ahead by more than the source hands over at once: its clock runs fast.
    if (!FHadData || FStallOpen)
        return;
    const int64_t lag = Elapsed(FLastDataMs) - FDelivered;
    const auto lead = static_cast<int64_t>(std::max(FFragment, Rhythm(FLastDataMs)));
    if (lag > 0)
        FShift += lag;
    else if (-lag > lead)
        FShift -= -lag - lead;
}

uint32_t TAudioFrameAccount::Captured(uint64_t NowMs, uint32_t Frames)
{
    if (Frames == 0) {
        FLastDataMs = std::max(FLastDataMs, NowMs);
        return 0;
    }
    if (!FHadData || FramesOfMs(MsBetween(FLastDataMs, NowMs)) >= std::max(FLastBlock / 2, kHandoverPause)) {
        // The block begins a new handover: the last one is complete.
        FollowSource();
        if (FHandover >= Rhythm(FLastDataMs)) {
            FPeak = FHandover;
            FPeakMs = FLastDataMs;
        }
        FHandover = 0;
    }
    FHandover += Frames;
    FLastBlock = Frames;

    const TAccountDecision decision = DecideAccount(Facts(NowMs, Frames));
    const uint32_t drop = decision.Action == TAccountAction::Drop ? decision.Frames : 0;
    FCredit -= drop;
    FDropped += drop;
    FDelivered += Frames - drop;
    FLastDataMs = std::max(FLastDataMs, NowMs);
    FHadData = true;
    if (FStallOpen) {
        if (!FResumed) {
            FResumed = true;
            FResumedMs = NowMs;
        }
        if (FCredit == 0 || FramesOfMs(MsBetween(FResumedMs, NowMs)) >= Tolerance(NowMs)) {
            FStallOpen = false;
            FCredit = 0;
        }
    }
    return drop;
}

uint32_t TAudioFrameAccount::Pass(uint64_t NowMs)
{
    const TAccountDecision decision = DecideAccount(Facts(NowMs, 0));
    if (decision.Action != TAccountAction::Insert)
        return 0;
    // A source is up to one handover ahead after it hands over (a generator of the coming
    // seconds, blocks that come early): late audio is only what comes beyond that.
    if (!FStallOpen)
        FStallLead = std::max(FFragment, Rhythm(NowMs));
    FDelivered += decision.Frames;
    FCredit += decision.Frames;
    FInserted += decision.Frames;
    FStallOpen = true;
    FResumed = false;
    return decision.Frames;
}
