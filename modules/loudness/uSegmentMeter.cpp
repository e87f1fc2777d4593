// The libebur128 state behind TSegmentMeter.
#include "uSegmentMeter.h"

#include <cmath>
#include <new>

namespace {

int ModeOf(TSegmentMeter::TKind Kind)
{
    const int loudness = EBUR128_MODE_I | EBUR128_MODE_LRA;
    return Kind == TSegmentMeter::TKind::LoudnessAndPeak ? loudness | EBUR128_MODE_TRUE_PEAK : loudness;
}

// The library reports its failures only through the result; a value it could not give is
// read as "nothing measured".
double Read(int (*Fn)(ebur128_state*, double*), ebur128_state* State, double None)
{
    double value = None;
    return Fn(State, &value) == EBUR128_SUCCESS ? value : None;
}

} // namespace

void TSegmentMeter::TStateDeleter::operator()(ebur128_state* State) const
{
    // The library wants the pointer's address so that it can null it; here that clears only this
    // parameter, as the unique_ptr is already letting go of its own.
    ebur128_destroy(&State);
}

TSegmentMeter::TSegmentMeter(uint32_t SampleRate, uint16_t Channels, TKind Kind)
    : FState(ebur128_init(Channels, SampleRate, ModeOf(Kind))),
      FChannels(Channels),
      FHasPeak(Kind == TKind::LoudnessAndPeak)
{
    // The other methods hand FState to the library untested, so a meter without a state must never
    // come into being.
    if (!FState)
        throw std::bad_alloc();
}

TSegmentMeter::~TSegmentMeter() = default;

bool TSegmentMeter::Add(const int16_t* Samples, size_t Frames)
{
    // An empty block succeeds without reaching the library, so Samples is not looked at and
    // LastAddTruePeak still tells of the Add before it.
    return Frames == 0 || ebur128_add_frames_short(FState.get(), Samples, Frames) == EBUR128_SUCCESS;
}

double TSegmentMeter::Integrated() const
{
    // A failed reading gives the same value as silence, so callers cannot tell the two apart.
    return Read(ebur128_loudness_global, FState.get(), -HUGE_VAL);
}

double TSegmentMeter::Range() const
{
    return Read(ebur128_loudness_range, FState.get(), 0.0);
}

double TSegmentMeter::Last100ms() const
{
    double value = -HUGE_VAL;
    // Calls the library directly because the window length is an extra argument that the Read
    // helper's function type has no place for.
    return ebur128_loudness_window(FState.get(), 100, &value) == EBUR128_SUCCESS ? value : -HUGE_VAL;
}

// The largest of the channels' values of a peak reading, 0 without the peak.
double TSegmentMeter::LargestOfChannels(int (*Read)(ebur128_state*, unsigned int, double*)) const
{
    double peak = 0.0;
    // Without the peak mode the loop never starts and the library is not asked. A channel whose
    // reading fails is passed over: 0.5, a failure and 0.8 give 0.8.
    for (unsigned c = 0; FHasPeak && c < FChannels; ++c) {
        double v = 0.0;
        if (Read(FState.get(), c, &v) == EBUR128_SUCCESS && v > peak)
            peak = v;
    }
    return peak;
}

double TSegmentMeter::TruePeak() const
{
    return LargestOfChannels(ebur128_true_peak);
}

double TSegmentMeter::LastAddTruePeak() const
{
    // Each non-empty Add replaces these values, so a caller that wants the peak of every block
    // reads it before adding the next.
    return LargestOfChannels(ebur128_prev_true_peak);
}
