// Laying segments out on the clock; see uClipPlan.h.
#include "uClipPlan.h"

#include <algorithm>

namespace {

// A place in the clip's order: inside segment Index at frame Offset (Offset may equal the
// segment's length: its end, which is also where a joined segment starts), in the hole after
// segment Index (InHole), before the first segment (Index -1, Offset < 0 counting back from
// its start) or after the last (Index = count, Offset from its end).
struct TCursor {
    int Index = 0;
    bool InHole = false;
    int64_t Offset = 0;
};

class TLayout {
public:
    TLayout(const std::vector<TClipSegment>& Segments, uint32_t Rate) : FSeg(Segments), FRate(Rate) {}

    int Count() const { return int(FSeg.size()); }
    int64_t Anchor(int I) const { return int64_t(FSeg[size_t(I)].Start.time_since_epoch().count()) * FRate; }
    int64_t End(int I) const { return Anchor(I) + FSeg[size_t(I)].Frames; }
    int64_t Frames(int I) const { return FSeg[size_t(I)].Frames; }

    // Whether segment I + 1 continues segment I without a hole.
    bool Joined(int I) const
    {
        const int64_t gap = Anchor(I + 1) - End(I);
        const int64_t minute = int64_t(FRate) * 60;
        const bool cut = Frames(I) > 0 && Frames(I) % minute == 0;
        return gap <= 0 || (cut && gap <= kClipJoinSlackSeconds * int64_t(FRate));
    }

    TCursor At(int64_t T) const
    {
        // The first segment whose audio spans T: where names overlap (a short segment and the
        // next opened in the same second), the earlier audio is not skipped.
        for (int k = 0; k < Count(); ++k)
            if (Anchor(k) <= T && T < End(k))
                return {k, false, T - Anchor(k)};
        // Otherwise T lies after the last segment named at or before it.
        int i = -1;
        for (int k = 0; k < Count() && Anchor(k) <= T; ++k)
            i = k;
        if (i < 0)
            return {-1, false, T - Anchor(0)};
        if (i == Count() - 1)
            return {Count(), false, T - End(i)};
        if (Joined(i))
            return {i, false, Frames(i)};
        return {i, true, T - End(i)};
    }

private:
    const std::vector<TClipSegment>& FSeg;
    const uint32_t FRate;
};

void AddAudio(TClipPlan& Plan, int Segment, int64_t From, int64_t To)
{
    if (To <= From)
        return;
    Plan.Pieces.push_back({Segment, From, To - From});
    Plan.TotalFrames += To - From;
    Plan.AudioFrames += To - From;
    if (Plan.Pieces.size() < 2 || Plan.Pieces[Plan.Pieces.size() - 2].Segment != Segment)
        ++Plan.SegmentsUsed;
}

void AddSilence(TClipPlan& Plan, int64_t From, int64_t To)
{
    if (To <= From)
        return;
    Plan.Pieces.push_back({-1, 0, To - From});
    Plan.Holes.push_back({From, To});
    Plan.TotalFrames += To - From;
}

} // namespace

void SortClipSegments(std::vector<TClipSegment>& Segments)
{
    std::stable_sort(Segments.begin(), Segments.end(), [](const TClipSegment& A, const TClipSegment& B) {
        return A.Start != B.Start ? A.Start < B.Start : A.Suffix < B.Suffix;
    });
}

TClipPlan SliceClipPlan(const TClipPlan& Plan, int64_t From, int64_t To)
{
    TClipPlan out;
    int64_t at = 0;
    for (const TClipPiece& p : Plan.Pieces) {
        const int64_t a = std::max(From, at), b = std::min(To, at + p.Count);
        if (a < b) {
            out.Pieces.push_back({p.Segment, p.Segment < 0 ? 0 : p.From + (a - at), b - a});
            out.TotalFrames += b - a;
        }
        at += p.Count;
    }
    return out;
}

TClipPlan PlanClip(const std::vector<TClipSegment>& Segments, uint32_t Rate, TAbsSeconds From, TAbsSeconds To)
{
    TClipPlan plan;
    const int64_t a = int64_t(From.time_since_epoch().count()) * Rate;
    const int64_t b = int64_t(To.time_since_epoch().count()) * Rate;
    if (Segments.empty() || Rate == 0 || b <= a)
        return plan;
    const TLayout layout(Segments, Rate);
    const TCursor first = layout.At(a), last = layout.At(b);
    const int n = layout.Count();

    // Walk the order: the lead-in, each segment and the hole after it, the tail.
    if (first.Index < 0) {
        AddSilence(plan, a, last.Index < 0 ? b : layout.Anchor(0));
        if (last.Index < 0)
            return plan;
    }
    for (int i = std::max(first.Index, 0); i < n && i <= last.Index; ++i) {
        const int64_t from = i == first.Index && !first.InHole ? first.Offset : (i == first.Index ? layout.Frames(i) : 0);
        const int64_t to = i == last.Index && !last.InHole ? last.Offset : layout.Frames(i);
        if (!(i == first.Index && first.InHole))
            AddAudio(plan, i, from, to);
        if (i == last.Index && !last.InHole)
            break;
        if (i + 1 < n && !layout.Joined(i)) {
            const int64_t holeFrom = std::max(a, layout.End(i));
            const int64_t holeTo = i == last.Index ? b : layout.Anchor(i + 1);
            AddSilence(plan, holeFrom, holeTo);
        }
    }
    if (last.Index == n)
        AddSilence(plan, std::max(a, layout.End(n - 1)), b);
    return plan;
}
