// Level metering of one PCM block, in double precision.
#include "uAudioLevels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The amplitude of -96 dB: anything at or below reads as the floor.
constexpr double kFloorAmplitude = 1.584893e-5;
} // namespace

float AmplitudeToDbfs(double Amplitude)
{
    if (Amplitude <= kFloorAmplitude)
        return kAudioFloorDbfs;
    const float v = static_cast<float>(20.0 * std::log10(Amplitude));
    return v > 0.0f ? 0.0f : v;
}

TAudioLevels MeasureStereoBlock(const void* Data, uint32_t Frames)
{
    const auto* bytes = static_cast<const unsigned char*>(Data);
    double maxL = 0.0, maxR = 0.0, sumL = 0.0, sumR = 0.0;
    for (uint32_t i = 0; i < Frames; ++i) {
        int16_t s[2];
        std::memcpy(s, bytes + static_cast<size_t>(i) * 4, sizeof s);
        // Dividing by 32768 makes the most negative sample exactly full scale.
        const double l = std::fabs(static_cast<double>(s[0])) / 32768.0;
        const double r = std::fabs(static_cast<double>(s[1])) / 32768.0;
        maxL = std::max(maxL, l);
        maxR = std::max(maxR, r);
        sumL += l * l;
        sumR += r * r;
    }
    TAudioLevels out;
    out.PeakLeft = static_cast<float>(std::min(maxL, 1.0));
    out.PeakRight = static_cast<float>(std::min(maxR, 1.0));
    out.RmsLeftDbfs = AmplitudeToDbfs(std::sqrt(sumL / Frames));
    out.RmsRightDbfs = AmplitudeToDbfs(std::sqrt(sumR / Frames));
    return out;
}
