// What a recorder's folder says on its own: the segment names, the opening time each name
// holds, and each segment decoded (gapless) to its frames, with the longest quiet stretch in
// it. The end-to-end tests compare these with each other and with the history file.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "uZORContracts.h"

inline constexpr int64_t kFramesPerSecond = ZOR_PCM_SAMPLE_RATE;

// "yyyy-mm-dd_hh-nn-ss.mp3" or "yyyy-mm-dd_hh-nn-ss_NN.mp3" (two digits or more).
bool IsSegmentFileName(const std::string& Name);
// The local time a segment name holds, -1 when Name is not a segment name.
time_t SegmentOpenTime(const std::string& Name);

struct TSegmentFile {
    std::string Name;              // file name without the folder
    time_t Opened = -1;            // from the name
    uintmax_t Bytes = 0;
    int64_t Frames = -1;           // decoded stereo frames, -1 when it did not decode
    std::string DecodeError;
    double LongestQuietSeconds = 0; // longest run of 0.1 s blocks below about -50 dBFS
    double Seconds() const { return static_cast<double>(Frames) / kFramesPerSecond; }
    // Where the segment's audio ends on the wall clock, by its name and its length.
    double End() const { return static_cast<double>(Opened) + Seconds(); }
};

// Every *.mp3 of Folder, sorted by name (so by opening time), each decoded.
std::vector<TSegmentFile> ReadSegments(const std::filesystem::path& Folder);
