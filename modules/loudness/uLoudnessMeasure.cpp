// The segmented measurement; see uLoudnessMeasure.h.
#include "uLoudnessMeasure.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "uZORPcmLevel.h"

struct TLoudnessMeasure::TGroup {
    int64_t Target = 0;
    std::vector<int32_t> Slots;
    bool Display = false; // holds REC 1
    std::unique_ptr<TSegmentMeter> Meter;
    // The segment before, fed for 3 s more so that the short-term value shown does not dip
    // at each boundary (the new meter has no 3 s yet).
    std::unique_ptr<TSegmentMeter> Retiring;
    int64_t RetiringFrames = 0;
    int64_t Frames = 0;
    int64_t MeasuredFrames = 0;
    int64_t SilentFrames = 0;
    double MomentaryMax = -HUGE_VAL;
    double Peak = 0.0; // linear, from the shared peak meter
    int64_t Windows = 0;
    int64_t WindowFrames = 0;
    int64_t WindowMeasured = 0;
    uint64_t WindowSquares = 0;
};

TLoudnessMeasure::TLoudnessMeasure(const TMeasureSettings& Settings, TSegmentDone OnSegment)
    : FSettings(Settings), FOnSegment(std::move(OnSegment)),
      FWindow(std::max<int64_t>(1, (Settings.SampleRate + 5) / 10)), FShortSpan(30 * FWindow),
      FShortTerm(-HUGE_VAL), FSegmentIntegrated(-HUGE_VAL)
{
    for (int32_t slot = 0; slot < kLoudnessSlots; ++slot) {
        const int64_t target = Settings.SegmentFrames[static_cast<size_t>(slot)];
        if (target <= 0)
            continue;
        auto same = std::find_if(FGroups.begin(), FGroups.end(), [&](const TGroup& G) { return G.Target == target; });
        if (same == FGroups.end()) {
            FGroups.emplace_back();
            same = FGroups.end() - 1;
            same->Target = target;
        }
        same->Slots.push_back(slot);
        same->Display = same->Display || slot == 0;
    }
    // One group measures its true peak in its own meter; several share one peak meter for
    // the stream, since the true peak is by far the dearest part of the measurement.
    if (FGroups.size() > 1)
        FPeak = std::make_unique<TSegmentMeter>(FSettings.SampleRate, FSettings.Channels,
                                                TSegmentMeter::TKind::PeakOnly);
    for (TGroup& g : FGroups)
        g.Meter = NewMeter();
}

TLoudnessMeasure::~TLoudnessMeasure() = default;

std::unique_ptr<TSegmentMeter> TLoudnessMeasure::NewMeter() const
{
    return std::make_unique<TSegmentMeter>(FSettings.SampleRate, FSettings.Channels,
                                           FPeak ? TSegmentMeter::TKind::Loudness
                                                 : TSegmentMeter::TKind::LoudnessAndPeak);
}

void TLoudnessMeasure::Add(const int16_t* Samples, size_t Frames) { Advance(Samples, Frames); }

void TLoudnessMeasure::Skip(size_t Frames) { Advance(nullptr, Frames); }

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
        uint64_t squares = 0;
        double peak = 0.0;
        if (piece) {
            squares = ZORSumOfSquares16(reinterpret_cast<const unsigned char*>(piece),
                                        static_cast<uint32_t>(count * channels));
            if (FPeak) {
                if (!FPeak->Add(piece, count))
                    throw std::bad_alloc();
                peak = FPeak->LastAddTruePeak();
            }
        }
        for (TGroup& g : FGroups) {
            if (piece) {
                if (!g.Meter->Add(piece, count))
                    throw std::bad_alloc();
                if (g.Retiring) {
                    const auto more = static_cast<size_t>(std::min<int64_t>(step, FShortSpan - g.RetiringFrames));
                    g.Retiring->Add(piece, more);
                    g.RetiringFrames += static_cast<int64_t>(more);
                }
                g.MeasuredFrames += step;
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
        const float level = ZORLevelDbfs(G.WindowSquares, static_cast<uint32_t>(G.WindowMeasured * FSettings.Channels));
        if (level < FSettings.SilenceThresholdDbfs)
            G.SilentFrames += G.WindowMeasured;
    }
    // The momentary loudness is a 400 ms window: read once the meter has one.
    if (G.MeasuredFrames >= 4 * FWindow && G.WindowMeasured > 0)
        G.MomentaryMax = std::max(G.MomentaryMax, G.Meter->Momentary());
    ++G.Windows;
    if (G.Display) {
        const bool retiring = G.Retiring && G.Frames < FShortSpan;
        FShortTerm = retiring ? G.Retiring->ShortTerm() : G.Meter->ShortTerm();
        if (G.Windows % 10 == 0)
            FSegmentIntegrated = G.Meter->Integrated();
    }
    if (G.Retiring && G.RetiringFrames >= FShortSpan)
        G.Retiring.reset();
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
    const double peak = FPeak ? G.Peak : G.Meter->TruePeak();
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
    std::unique_ptr<TSegmentMeter> next = NewMeter();
    G.Retiring = G.Display ? std::move(G.Meter) : nullptr;
    G.RetiringFrames = 0;
    G.Meter = std::move(next);
    G.Frames = G.MeasuredFrames = G.SilentFrames = G.Windows = 0;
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
