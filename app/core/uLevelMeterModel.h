// One level bar as it is drawn, computed without widgets: the RMS level, the peak above it,
// the peak hold mark and the clip mark, each as a pixel position on a bar of a given width,
// over the top 60 dB (-60 dBFS at the left edge, 0 dBFS at the right). The widget that draws
// it feeds every reading here and repaints only when the frame changed, so a steady input
// costs no paint and no allocation.
#pragma once

#include <cstdint>

inline constexpr float ZOR_METER_FLOOR_DB = -60.0f;
inline constexpr int ZOR_METER_SCALE_STEP_DB = 10; // a mark every 10 dB
// The coloured zones: green up to -18 dBFS, yellow up to -6 dBFS, red above.
inline constexpr float ZOR_METER_YELLOW_DB = -18.0f;
inline constexpr float ZOR_METER_RED_DB = -6.0f;
// The hold mark stays on the highest peak this long, then drops to the present peak.
inline constexpr int64_t ZOR_METER_HOLD_MS = 1500;
// The clip mark stays lit this long after a sample at full scale.
inline constexpr int64_t ZOR_METER_CLIP_MS = 3000;
// A peak at or above this (linear, 0..1) is a sample at full scale: 32767 or -32768.
inline constexpr float ZOR_METER_FULL_SCALE = 32767.0f / 32768.0f;

// What a bar shows. Positions are pixels from the left edge, 0..Width; 0 draws nothing.
struct TZORMeterFrame {
    int LevelPx = 0; // RMS
    int PeakPx = 0;  // the present peak, never left of the RMS
    int HoldPx = 0;  // the held peak mark; 0 = none
    bool Clip = false;
    bool operator==(const TZORMeterFrame&) const = default;
};

// The pixel position of Db on a bar Width pixels wide: -60 dBFS or less (or NaN) is 0,
// 0 dBFS or more is Width, linear in dB between, rounded to the nearest pixel.
int MeterDbToPx(float Db, int Width);
// dBFS of a linear peak 0..1 (0 or less is minus infinity).
float PeakToDbfs(float Peak);

class TZORMeterModel {
public:
    // The bar's width in pixels; the frame is recomputed from the last reading. True when
    // the frame changed.
    bool SetWidth(int Width);
    // One reading of the audio module at NowMs (a monotonic clock): RMS in dBFS and the
    // linear peak of the block. True when the frame changed and the bar must be repainted.
    bool Feed(float RmsDbfs, float Peak, int64_t NowMs);
    // Nothing measured (recording stopped, test ended): an empty bar, hold and clip cleared.
    // True when the frame changed.
    bool Clear();

    const TZORMeterFrame& Frame() const { return FFrame; }
    int Width() const { return FWidth; }
    // The RMS bar position in percent, as the level bars always gave it (0..100).
    int32_t Percent() const { return FPercent; }

private:
    bool Recompute(int64_t NowMs);

    int FWidth = 0;
    float FRms = -96.0f;
    float FPeakDb = -96.0f;
    float FHoldDb = -96.0f;
    int64_t FHoldSince = 0;
    int64_t FClipUntil = 0;
    bool FHasHold = false;
    bool FHasClip = false;
    int32_t FPercent = 0;
    int64_t FLastNow = 0;
    TZORMeterFrame FFrame;
};
