// The phase-coded test signal; see uPhaseSignal.h.
#include "uPhaseSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "uZORStrings.h"

namespace {

// Generates a stereo signal of two sines per channel and works out from decoded samples where in
// that signal they lie. PhaseErrors turns the phase of each tone in a window into a signed offset
// in frames; CheckPhase holds these offsets against limits, and LocateSource searches for the one
// shift that explains all four. ResidualBlocks compares samples directly with a freshly generated
// source. Generator and measurements share one table of periods, whose order (left short, left
// long, right short, right long) is also the order of the offsets.
constexpr double kTwoPi = 6.283185307179586;
constexpr int64_t kPeriods[2][2] = {{101, 1009}, {103, 997}};
// Two tones add up in a channel, so the peak stays at or below 0.6 * 32767, about 19,660, and does
// not clip.
constexpr double kAmplitude = 0.3 * 32767;

double Tone(int64_t Frame, int64_t Period)
{
    // Reducing the frame first keeps the angle within one turn, so precision does not fade far
    // into the signal.
    return std::sin(kTwoPi * double(Frame % Period) / double(Period));
}

} // namespace

void FillPhaseSignal(std::vector<int16_t>& Pcm, int64_t FirstFrame, int64_t Frames)
{
    Pcm.resize(size_t(Frames) * 2);
    for (int64_t i = 0; i < Frames; ++i)
        for (int c = 0; c < 2; ++c)
            Pcm[size_t(2 * i + c)] = int16_t(std::lround(
                kAmplitude * (Tone(FirstFrame + i, kPeriods[c][0]) + Tone(FirstFrame + i, kPeriods[c][1]))));
}

std::vector<double> PhaseErrors(const std::vector<int16_t>& Pcm, int64_t At, int64_t Window, int64_t Expected)
{
    std::vector<double> out;
    if (At < 0 || Window <= 0 || size_t(At + Window) * 2 > Pcm.size())
        return out;
    for (int c = 0; c < 2; ++c)
        for (int64_t period : kPeriods[c]) {
            // Correlation with the tone as it would stand at the window's first frame.
            double re = 0, im = 0;
            for (int64_t j = 0; j < Window; ++j) {
                const double x = Pcm[size_t(2 * (At + j) + c)];
                const double w = kTwoPi * double(j % period) / double(period);
                re += x * std::sin(w);
                im += x * std::cos(w);
            }
            // A tone sin(w + p) equals sin(w)cos(p) + cos(w)sin(p), so re grows with cos(p) and im
            // with sin(p), and atan2 gives p. The channel's other tone largely averages out when
            // the window spans many periods.
            const double measured = std::atan2(im, re);
            const double expected = kTwoPi * double(Expected % period) / double(period);
            double d = measured - expected;
            // Wrapped to half a turn either way, so an offset is known only modulo the period. A
            // shift of 101 frames reads as 0 on the first tone but as 101 on the 1009-frame one.
            d = std::remainder(d, kTwoPi);
            out.push_back(d / kTwoPi * double(period));
        }
    return out;
}

std::string CheckPhase(const std::vector<int16_t>& Pcm, int64_t At, int64_t Window, int64_t Expected)
{
    const std::vector<double> errors = PhaseErrors(Pcm, At, Window, Expected);
    if (errors.size() != 4)
        return StrFormat("window %lld+%lld outside the %zu decoded frames", static_cast<long long>(At),
                         static_cast<long long>(Window), Pcm.size() / 2);
    // The short periods locate to well under a frame; the long ones only rule out shifts by
    // a multiple of the short ones.
    const double limits[4] = {0.5, 5.0, 0.5, 5.0};
    std::string out;
    for (size_t k = 0; k < 4; ++k)
        if (std::fabs(errors[k]) > limits[k])
            out += StrFormat(" tone %zu off by %.2f frames;", k, errors[k]);
    return out.empty() ? out
                       : StrFormat("at clip frame %lld (source %lld):", static_cast<long long>(At),
                                   static_cast<long long>(Expected)) + out;
}

int64_t LocateSource(const std::vector<int16_t>& Pcm, int64_t At, int64_t Window, int64_t Guess, int64_t Span)
{
    // The errors against Guess tell each tone's phase; every candidate is scored on them.
    const std::vector<double> base = PhaseErrors(Pcm, At, Window, Guess);
    if (base.size() != 4)
        return -1;
    const int64_t periods[4] = {kPeriods[0][0], kPeriods[0][1], kPeriods[1][0], kPeriods[1][1]};
    int64_t best = Guess;
    double bestScore = 1e300;
    for (int64_t d = -Span; d <= Span; ++d) {
        double score = 0;
        for (size_t k = 0; k < 4; ++k) {
            const double p = double(periods[k]);
            // Dividing by the period gives the misfit as a share of a turn, so long periods do not
            // outweigh short ones. For a window 150 frames past Guess, base is about 49, 150, 47
            // and 150; d = 49 clears only the first tone, while d = 150 brings all four to zero.
            const double e = std::remainder(base[k] - double(d), p) / p;
            score += e * e;
        }
        // On equal scores the lowest candidate stays.
        if (score < bestScore) {
            bestScore = score;
            best = Guess + d;
        }
    }
    return best;
}

void ResidualBlocks(const std::vector<int16_t>& Pcm, int64_t At, int64_t Frames, int64_t Expected, int64_t Block,
                    double& Worst, double& Median)
{
    std::vector<int16_t> source;
    FillPhaseSignal(source, Expected, Frames);
    std::vector<double> rms;
    // Only whole blocks count: 10,000 frames in blocks of 4096 give two, and the last 1808 frames
    // are left out.
    for (int64_t b = 0; b + Block <= Frames; b += Block) {
        double sum = 0;
        for (int64_t i = b * 2; i < (b + Block) * 2; ++i) {
            // Pcm is read from frame At, but source already begins at Expected, so its index
            // starts at zero.
            const double d = double(Pcm[size_t(At * 2 + i)]) - double(source[size_t(i)]);
            sum += d * d;
        }
        rms.push_back(std::sqrt(sum / double(Block * 2)));
    }
    Worst = rms.empty() ? 0 : *std::max_element(rms.begin(), rms.end());
    std::sort(rms.begin(), rms.end());
    // With an even number of blocks this is the upper of the middle two. A short glitch raises
    // Worst and hardly moves the median.
    Median = rms.empty() ? 0 : rms[rms.size() / 2];
}

int MaxAbs(const std::vector<int16_t>& Pcm, int64_t From, int64_t To)
{
    int m = 0;
    // The range is clamped to the buffer, and an empty one gives 0. Widening to int lets -32768
    // become 32768.
    for (int64_t i = std::max<int64_t>(From, 0) * 2; i < std::min<int64_t>(To * 2, int64_t(Pcm.size())); ++i)
        m = std::max(m, std::abs(int(Pcm[size_t(i)])));
    return m;
}
