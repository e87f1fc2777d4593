// Test signals after EBU Tech 3341 / 3342: stereo sines given by their peak level in dBFS on
// each channel (so a 1 kHz sine at -23 dBFS measures -23 LUFS), in pieces of chosen length.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct TTonePiece {
    double Dbfs; // peak level on each channel; -INFINITY for digital silence
    double Seconds;
    double Hz = 1000.0;
    double Phase = 0.0; // radians
};

// Interleaved stereo, both channels alike; the phase runs on across the pieces.
inline std::vector<int16_t> MakeTones(const std::vector<TTonePiece>& Pieces, uint32_t Rate = 44100)
{
    std::vector<int16_t> pcm;
    uint64_t frame = 0;
    for (const TTonePiece& p : Pieces) {
        const auto frames = static_cast<uint64_t>(std::llround(p.Seconds * Rate));
        const double amplitude = std::isinf(p.Dbfs) ? 0.0 : std::pow(10.0, p.Dbfs / 20.0) * 32768.0;
        for (uint64_t i = 0; i < frames; ++i, ++frame) {
            double v = amplitude * std::sin(2.0 * M_PI * p.Hz * static_cast<double>(frame) / Rate + p.Phase);
            v = std::fmin(32767.0, std::fmax(-32768.0, std::nearbyint(v)));
            pcm.push_back(static_cast<int16_t>(v));
            pcm.push_back(static_cast<int16_t>(v));
        }
    }
    return pcm;
}

// The largest sample magnitude in dBFS.
inline double SamplePeakDbfs(const std::vector<int16_t>& Pcm)
{
    int peak = 0;
    for (int16_t s : Pcm)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return 20.0 * std::log10(peak / 32768.0);
}
