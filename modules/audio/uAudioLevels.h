// Level metering of one PCM block: linear peaks and RMS in dBFS, per channel.
// Pure arithmetic, no allocation: it runs on the capture thread for every block.
#pragma once

#include <cstdint>

struct TAudioLevels {
    float PeakLeft;
    float PeakRight;
    float RmsLeftDbfs;
    float RmsRightDbfs;
};

// What the meters read when no audio is measured: nothing, at the -96 dBFS floor.
inline constexpr float kAudioFloorDbfs = -96.0f;
inline constexpr TAudioLevels kIdleAudioLevels{0.0f, 0.0f, kAudioFloorDbfs, kAudioFloorDbfs};

// An RMS amplitude (0..1) in dB relative to full scale: -96.0 at or below the amplitude
// of -96 dB, never above 0.0.
float AmplitudeToDbfs(double Amplitude);

// Meters Frames interleaved 16-bit little-endian stereo frames (left, right) at Data.
// Frames must be at least 1; Data needs no particular alignment.
TAudioLevels MeasureStereoBlock(const void* Data, uint32_t Frames);
