// The level of a block of 16-bit PCM as the low-level detector judges it: one RMS over all
// samples of all channels together, in dBFS, floored at -96. The detector and the loudness
// record count silence by the same rule, so both include this header and compile it with
// their own flags (the detector asks for the vectoriser's full cost model).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

inline constexpr float ZOR_LEVEL_FLOOR_DBFS = -96.0f;

// Sum of the squared samples in units of (1/32768)^2. The integer sum is exact (each square
// is at most 2^30, so 2^33 samples fit in 63 bits) and lets the compiler vectorise the one
// pass; converted to double it equals the double-precision sum of the scaled squares
// wherever that sum is itself exact, and is closer to the true value elsewhere.
inline uint64_t ZORSumOfSquares16(const unsigned char* Bytes, uint32_t SampleCount)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < SampleCount; ++i) {
        int16_t s;
        std::memcpy(&s, Bytes + 2 * static_cast<size_t>(i), sizeof s); // blocks may be unaligned
        const int32_t v = s;
        sum += static_cast<uint32_t>(v * v);
    }
    return sum;
}

// The RMS level in dBFS of SampleCount samples whose ZORSumOfSquares16 is SumSquares: never
// above 0, and -96 at or below the amplitude of -96 dBFS.
inline float ZORLevelDbfs(uint64_t SumSquares, uint32_t SampleCount)
{
    // Amplitude of -96 dBFS: at or below it the level is the floor.
    constexpr double kFloorAmplitude = 1.584893e-5;
    const double meanSquare = (static_cast<double>(SumSquares) / 1073741824.0) / SampleCount;
    const double rms = std::sqrt(meanSquare);
    if (rms <= kFloorAmplitude)
        return ZOR_LEVEL_FLOOR_DBFS;
    const double level = 20.0 * std::log10(rms);
    if (level > 0.0)
        return 0.0f;
    if (level < ZOR_LEVEL_FLOOR_DBFS)
        return ZOR_LEVEL_FLOOR_DBFS;
    return static_cast<float>(level);
}
