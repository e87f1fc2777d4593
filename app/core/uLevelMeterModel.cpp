// The drawn state of one level bar; see uLevelMeterModel.h.
#include "uLevelMeterModel.h"

#include <algorithm>
#include <cmath>

#include "uStatusDisplay.h"

namespace {

// Lies below the -60 dB floor, so MeterDbToPx draws it as 0 pixels.
constexpr float kSilentDb = -96.0f;

} // namespace

int MeterDbToPx(float Db, int Width)
{
    // A NaN would pass both range tests and reach lround, so it is caught here.
    if (Width <= 0 || std::isnan(Db) || Db <= ZOR_METER_FLOOR_DB)
        return 0;
    if (Db >= 0.0f)
        return Width;
    // For example, -18 dB on a 200 pixel bar gives 42 / 60 = 0.7, so pixel 140.
    const double share = (static_cast<double>(Db) - ZOR_METER_FLOOR_DB) / -static_cast<double>(ZOR_METER_FLOOR_DB);
    return static_cast<int>(std::lround(share * Width));
}

float PeakToDbfs(float Peak)
{
    // Negated so that NaN also ends here.
    if (!(Peak > 0.0f))
        return -INFINITY;
    return 20.0f * std::log10(std::min(Peak, 1.0f));
}

bool TZORMeterModel::SetWidth(int Width)
{
    FWidth = std::max(Width, 0);
    return Recompute(FLastNow);
}

bool TZORMeterModel::Feed(float RmsDbfs, float Peak, int64_t NowMs)
{
    FRms = RmsDbfs;
    FPercent = DbfsToPercent(RmsDbfs);
    FPeakDb = PeakToDbfs(Peak);
    if (!std::isnan(RmsDbfs))
        FPeakDb = std::max(FPeakDb, RmsDbfs); // a block's peak is never below its RMS
    // A hold of -6 dB set at 1000 ms survives quieter readings until 2500 ms, then drops to the
    // present peak.
    if (!FHasHold || FPeakDb >= FHoldDb || NowMs - FHoldSince >= ZOR_METER_HOLD_MS) {
        FHoldDb = FPeakDb;
        FHoldSince = NowMs;
        FHasHold = true;
    }
    if (Peak >= ZOR_METER_FULL_SCALE) {
        FClipUntil = NowMs + ZOR_METER_CLIP_MS;
        FHasClip = true;
    }
    return Recompute(NowMs);
}

bool TZORMeterModel::Clear()
{
    FRms = FPeakDb = FHoldDb = kSilentDb;
    FPercent = 0;
    FHasHold = FHasClip = false;
    // Clear has no clock reading, so the last one serves.
    return Recompute(FLastNow);
}

bool TZORMeterModel::Recompute(int64_t NowMs)
{
    FLastNow = NowMs;
    TZORMeterFrame next;
    next.LevelPx = MeterDbToPx(FRms, FWidth);
    // Each position is at least the one before it: level, peak, hold.
    next.PeakPx = std::max(next.LevelPx, MeterDbToPx(FPeakDb, FWidth));
    next.HoldPx = FHasHold ? std::max(next.PeakPx, MeterDbToPx(FHoldDb, FWidth)) : 0;
    next.Clip = FHasClip && NowMs < FClipUntil;
    if (!next.Clip)
        FHasClip = false;
    // Compares whole pixels, so a change smaller than a pixel asks for no repaint.
    if (next == FFrame)
        return false;
    FFrame = next;
    return true;
}
