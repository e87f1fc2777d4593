// The measurement of one recording run: the captured stream cut into each recorder's
// segments by frame count, exactly as the recorder cuts its files (every segment holds its
// slot's minutes of frames, counted from the start), with one libebur128 meter per distinct
// segment length, so recorders that share a length share the work. Besides the meters'
// figures it counts the time below the detector's threshold in 100 ms windows, by the
// detector's own level rule, and keeps the display values of REC 1's segment.
//
// The momentary (400 ms) and short-term (3 s) loudness are the power means of the meter's
// last 4 and 30 readings of 100 ms windows, taken at each window's end: the same values the
// library gives for those windows, without summing 4 or 30 windows' samples again at every
// reading, which would cost more than all the rest of the measurement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "uLoudnessFigures.h"
#include "uSegmentMeter.h"

inline constexpr int32_t kLoudnessSlots = 3;

struct TMeasureSettings {
    uint32_t SampleRate = 44100;
    uint16_t Channels = 2;
    // Frames per segment of each slot; 0 for a slot that does not record.
    std::array<int64_t, kLoudnessSlots> SegmentFrames{};
    float SilenceThresholdDbfs = -40.0f;
};

class TLoudnessMeasure {
public:
    // Called for every slot of a segment that ended, in slot order, on the calling thread.
    using TSegmentDone = std::function<void(int32_t Slot, const TLoudnessFigures& Figures)>;

    // Throws std::bad_alloc when a meter cannot be made (also from Add and Skip, which make
    // the next segment's).
    TLoudnessMeasure(const TMeasureSettings& Settings, TSegmentDone OnSegment);
    ~TLoudnessMeasure();
    TLoudnessMeasure(const TLoudnessMeasure&) = delete;
    TLoudnessMeasure& operator=(const TLoudnessMeasure&) = delete;

    // Frames interleaved frames of captured audio.
    void Add(const int16_t* Samples, size_t Frames);
    // Frames the recorders got but nobody measured: they still make up the segments.
    void Skip(size_t Frames);
    // The figures of Slot's segment up to now (a recorder that stopped in the middle).
    TLoudnessFigures SoFar(int32_t Slot) const;
    // Ends every segment in progress that holds a frame (OnSegment for each).
    void Finish();

    // REC 1's stream: short-term loudness (the last 3 s, across segment boundaries), and the
    // integrated loudness of its segment so far, in LUFS (-infinity for none), refreshed
    // every 100 ms and every second of audio.
    double ShortTerm() const { return FShortTerm; }
    double SegmentIntegrated() const { return FSegmentIntegrated; }

private:
    struct TGroup;
    void Advance(const int16_t* Samples, size_t Frames);
    void CloseWindow(TGroup& G);
    void EndSegment(TGroup& G, bool NextFollows);
    TLoudnessFigures FiguresOf(const TGroup& G) const;
    std::unique_ptr<TSegmentMeter> NewMeter(const TGroup& G) const;

    TMeasureSettings FSettings;
    TSegmentDone FOnSegment;
    int64_t FWindow; // frames in 100 ms
    std::vector<TGroup> FGroups;
    // REC 1's last 30 window powers (10^(L/10)), oldest first, across its segments.
    std::array<double, 30> FRecent{};
    size_t FRecentNext = 0;
    double FShortTerm;
    double FSegmentIntegrated;
};
