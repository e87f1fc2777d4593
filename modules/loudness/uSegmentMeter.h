// One libebur128 measurement (EBU R 128 / ITU-R BS.1770) of interleaved 16-bit PCM: the
// integrated loudness, loudness range and true peak of everything added since it was made,
// and the loudness of its last 100 ms. All the measuring is the library's; this only owns
// its state and reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <ebur128.h>

class TSegmentMeter {
public:
    // What the meter keeps: the gated measures of a segment (integrated loudness and range),
    // and optionally the true peak, which costs the most.
    enum class TKind { Loudness, LoudnessAndPeak };

    // Throws std::bad_alloc when the library cannot make its state.
    TSegmentMeter(uint32_t SampleRate, uint16_t Channels, TKind Kind);
    ~TSegmentMeter();
    TSegmentMeter(const TSegmentMeter&) = delete;
    TSegmentMeter& operator=(const TSegmentMeter&) = delete;

    // Adds Frames interleaved frames; false when the library ran out of memory.
    bool Add(const int16_t* Samples, size_t Frames);

    // LUFS, -infinity when nothing passes the gates (digital silence, or not yet 400 ms).
    double Integrated() const;
    // LU; 0 for less than two short-term blocks above the gates.
    double Range() const;
    // The loudness of the last 100 ms, in LUFS. The library sums the window's samples for
    // each reading, so its own 400 ms and 3 s readings cost 4 and 30 times as much; read
    // every 100 ms, these windows make up both (TLoudnessMeasure).
    double Last100ms() const;
    // Linear true peak (1.0 is 0 dBTP), the largest of all channels: of everything added,
    // and of the frames of the last Add alone. 0 for a meter without the peak.
    double TruePeak() const;
    double LastAddTruePeak() const;

private:
    double LargestOfChannels(int (*Read)(ebur128_state*, unsigned int, double*)) const;
    struct TStateDeleter {
        void operator()(ebur128_state* State) const;
    };
    std::unique_ptr<ebur128_state, TStateDeleter> FState;
    uint16_t FChannels;
    bool FHasPeak;
};
