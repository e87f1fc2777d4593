// A music-like test signal for the benchmarks: a loop of stereo 16-bit PCM at 44100 Hz with
// what makes music cost what it costs (to an encoder, a meter, a window that draws levels):
// chords of harmonic notes changing twice a second, a bass line, kick, snare and hi-hat
// bursts of noise, a stereo spread, and loudness that swells and falls over seconds, so the
// levels move at every block. Deterministic: the same loop every run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

inline std::vector<int16_t> MusicLikeLoop(int Seconds)
{
    constexpr int kRate = 44100;
    constexpr double kBeat = 0.5; // 120 beats a minute
    // Four chords (C, A minor, F, G), one a bar of four beats, as frequencies of three notes.
    constexpr double kChords[4][3] = {
        {261.63, 329.63, 392.00}, {220.00, 261.63, 329.63}, {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66}};
    constexpr double kBass[4] = {65.41, 55.00, 87.31, 98.00};
    const int64_t frames = static_cast<int64_t>(Seconds) * kRate;
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    uint32_t noise = 0x2545F491u;
    const auto random = [&noise] { // xorshift, -1..1
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        return static_cast<double>(noise) / 2147483648.0 - 1.0;
    };
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const int beat = static_cast<int>(t / kBeat);
        const double inBeat = t - beat * kBeat;
        const int chord = (beat / 4) % 4;
        // Notes: six harmonics falling off, struck on each beat and decaying.
        const double strike = std::exp(-inBeat * 3.0);
        double left = 0, right = 0;
        for (int n = 0; n < 3; ++n) {
            double note = 0;
            for (int h = 1; h <= 6; ++h)
                note += std::sin(2 * M_PI * kChords[chord][n] * h * t) / h;
            left += note * (n == 2 ? 0.6 : 1.0);
            right += note * (n == 0 ? 0.6 : 1.0);
        }
        left *= 0.12 * strike;
        right *= 0.12 * strike;
        const double bass = 0.35 * std::exp(-inBeat * 2.0) * std::sin(2 * M_PI * kBass[chord] * t);
        // Kick on beats 1 and 3, snare on 2 and 4, hi-hat every half beat.
        const bool kickBeat = beat % 2 == 0;
        const double kick = kickBeat ? 0.5 * std::exp(-inBeat * 18.0) *
                                           std::sin(2 * M_PI * (50.0 + 70.0 * std::exp(-inBeat * 30.0)) * inBeat)
                                     : 0.0;
        const double snare = kickBeat ? 0.0 : std::exp(-inBeat * 25.0) * (0.25 * random() + 0.1 * std::sin(2 * M_PI * 200.0 * t));
        const double half = std::fmod(t, kBeat / 2);
        const double hat = 0.08 * std::exp(-half * 60.0) * random();
        // The whole swells and falls over eight seconds, between about -14 and -2 dBFS peaks.
        const double swell = 0.55 + 0.45 * std::sin(2 * M_PI * t / 8.0);
        const double l = swell * (left + bass + kick + snare + 0.7 * hat);
        const double r = swell * (right + bass + kick + 0.8 * snare + hat);
        out[static_cast<size_t>(2 * i)] = static_cast<int16_t>(std::clamp(std::lround(l * 26000.0), -32768L, 32767L));
        out[static_cast<size_t>(2 * i + 1)] =
            static_cast<int16_t>(std::clamp(std::lround(r * 26000.0), -32768L, 32767L));
    }
    return out;
}
