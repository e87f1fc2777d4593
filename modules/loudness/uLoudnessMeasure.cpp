// The segmented measurement; see uLoudnessMeasure.h.
#include "uLoudnessMeasure.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

#include "uZORPcmLevel.h"

namespace {

constexpr size_t kMomentaryWindows = 4;

double PowerOf(double Lufs)
{
    return std::isinf(Lufs) ? 0.0 : std::pow(10.0, Lufs / 10.0);
}

// The loudness of a window made of equal parts: the power mean of the parts' loudness.
double LoudnessOf(double PowerSum, size_t Parts)
{
    return PowerSum > 0.0 ? 10.0 * std::log10(PowerSum / static_cast<double>(Parts)) : -HUGE_VAL;
}

} // namespace

struct TLoudnessMeasure::TGroup {
    int64_t Target = 0;
    std::vector<int32_t> Slots;
    bool Display = false;  // holds REC 1
    bool OwnsPeak = false; // its meter measures the true peak for every group
    std::unique_ptr<TSegmentMeter> Meter;
    int64_t Frames = 0;
    int64_t SilentFrames = 0;
    double MomentaryMax = -HUGE_VAL;
    double Peak = 0.0; // linear, the largest of the pieces' peaks
    // The segment's whole 100 ms windows so far and the powers of its last four.
    int64_t Windows = 0;
    std::array<double, kMomentaryWindows> Last{};
    int64_t WindowFrames = 0;
    int64_t WindowMeasured = 0;
    uint64_t WindowSquares = 0;
};

TLoudnessMeasure::TLoudnessMeasure(const TMeasureSettings& Settings, TSegmentDone OnSegment)
    : FSettings(Settings),
      FOnSegment(std::move(OnSegment)),
      FWindow(std::max<int64_t>(1, (Settings.SampleRate + 5) / 10)),
      FShortTerm(-HUGE_VAL),
      FSegmentIntegrated(-HUGE_VAL)
{
    for (int32_t slot = 0; slot < kLoudnessSlots; ++slot) {
        const int64_t target = Settings.SegmentFrames[static_cast<size_t>(slot)];
        if (target <= 0)
            continue;
        auto same =
            std::find_if(FGroups.begin(), FGroups.end(), [&](const TGroup& G) { return G.Target == target; });
        if (same == FGroups.end()) {
            FGroups.emplace_back();
            same = FGroups.end() - 1;
            same->Target = target;
        }
        same->Slots.push_back(slot);
        same->Display = same->Display || slot == 0;
    }
    // The true peak is by far the dearest part of the measurement: only the first group's
    // meter measures it, and the other groups take its peak of every piece they share.
    for (TGroup& g : FGroups) {
        g.OwnsPeak = &g == &FGroups.front();
        g.Meter = NewMeter(g);
    }
}

TLoudnessMeasure::~TLoudnessMeasure() = default;

std::unique_ptr<TSegmentMeter> TLoudnessMeasure::NewMeter(const TGroup& G) const
{
    return std::make_unique<TSegmentMeter>(FSettings.SampleRate, FSettings.Channels,
                                           G.OwnsPeak ? TSegmentMeter::TKind::LoudnessAndPeak
                                                      : TSegmentMeter::TKind::Loudness);
}

void TLoudnessMeasure::Add(const int16_t* Samples, size_t Frames)
{
    Advance(Samples, Frames);
}

void TLoudnessMeasure::Skip(size_t Frames)
{
    Advance(nullptr, Frames);
}

// Cuts the frames at every group's next window end and segment end, so that each piece
// belongs to one window and one segment of every group.
void TLoudnessMeasure::Advance(const int16_t* Samples, size_t Frames)
{
    const size_t channels = FSettings.Channels;
    size_t pos = 0;
    while (pos < Frames) {
        int64_t step = static_cast<int64_t>(Frames - pos);
        for (const TGroup& g : FGroups)
            step = std::min({step, FWindow - g.WindowFrames, g.Target - g.Frames});
        const int16_t* piece = Samples ? Samples + pos * channels : nullptr;
        const auto count = static_cast<size_t>(step);
        const uint64_t squares = piece ? ZORSumOfSquares16(reinterpret_cast<const unsigned char*>(piece),
                                                           static_cast<uint32_t>(count * channels))
                                       : 0;
        double peak = 0.0;
        for (TGroup& g : FGroups) {
            if (piece) {
                if (!g.Meter->Add(piece, count))
                    throw std::bad_alloc();
                if (g.OwnsPeak) // the first group: fed before the others
                    peak = g.Meter->LastAddTruePeak();
                g.WindowMeasured += step;
                g.WindowSquares += squares;
                g.Peak = std::max(g.Peak, peak);
            }
            g.Frames += step;
            g.WindowFrames += step;
            if (g.WindowFrames == FWindow)
                CloseWindow(g);
            if (g.Frames == g.Target)
                EndSegment(g, true);
        }
        pos += count;
    }
}

void TLoudnessMeasure::CloseWindow(TGroup& G)
{
    if (G.WindowMeasured > 0) {
        const float level =
            ZORLevelDbfs(G.WindowSquares, static_cast<uint32_t>(G.WindowMeasured * FSettings.Channels));
        if (level < FSettings.SilenceThresholdDbfs)
            G.SilentFrames += G.WindowMeasured;
    }
    // Only whole windows the meter heard make up the momentary and short-term values; a
    // window cut short by the segment's end or the stop, or one that went unmeasured, does
    // not.
    if (G.WindowFrames == FWindow && G.WindowMeasured == FWindow) {
        const double power = PowerOf(G.Meter->Last100ms());
        G.Last[static_cast<size_t>(G.Windows % kMomentaryWindows)] = power;
        ++G.Windows;
        if (G.Windows >= static_cast<int64_t>(kMomentaryWindows))
            G.MomentaryMax =
                std::max(G.MomentaryMax,
                         LoudnessOf(std::accumulate(G.Last.begin(), G.Last.end(), 0.0), kMomentaryWindows));
        if (G.Display) {
            FRecent[FRecentNext] = power;
            FRecentNext = (FRecentNext + 1) % FRecent.size();
            FShortTerm = LoudnessOf(std::accumulate(FRecent.begin(), FRecent.end(), 0.0), FRecent.size());
            if (G.Windows % 10 == 0)
                FSegmentIntegrated = G.Meter->Integrated();
        }
    }
    G.WindowFrames = 0;
    G.WindowMeasured = 0;
    G.WindowSquares = 0;
}

TLoudnessFigures TLoudnessMeasure::FiguresOf(const TGroup& G) const
{
    TLoudnessFigures f;
    f.Frames = G.Frames;
    f.SampleRate = FSettings.SampleRate;
    f.IntegratedLufs = G.Meter->Integrated();
    f.RangeLu = G.Meter->Range();
    const double peak = G.OwnsPeak ? G.Meter->TruePeak() : G.Peak;
    f.TruePeakDbtp = peak > 0.0 ? 20.0 * std::log10(peak) : -HUGE_VAL;
    f.MomentaryMaxLufs = G.MomentaryMax;
    f.SilentSeconds = static_cast<double>(G.SilentFrames) / FSettings.SampleRate;
    return f;
}

void TLoudnessMeasure::EndSegment(TGroup& G, bool NextFollows)
{
    if (G.WindowFrames > 0)
        CloseWindow(G);
    const TLoudnessFigures figures = FiguresOf(G);
    for (int32_t slot : G.Slots)
        FOnSegment(slot, figures);
    if (!NextFollows)
        return;
    G.Meter = NewMeter(G);
    G.Frames = G.SilentFrames = G.Windows = 0;
    G.Last = {};
    G.MomentaryMax = -HUGE_VAL;
    G.Peak = 0.0;
    if (G.Display)
        FSegmentIntegrated = -HUGE_VAL;
}

TLoudnessFigures TLoudnessMeasure::SoFar(int32_t Slot) const
{
    for (const TGroup& g : FGroups)
        if (std::find(g.Slots.begin(), g.Slots.end(), Slot) != g.Slots.end())
            return FiguresOf(g);
    return {};
}

void TLoudnessMeasure::Finish()
{
    for (TGroup& g : FGroups) {
        if (g.Frames > 0)
            EndSegment(g, false);
        g.Frames = 0;
    }
}
