// Segments recorded once per test process by the recorder module at 1-minute splits from
// the phase-coded signal, pushed faster than real time: A (60 s) and B (0.5 s, ended by a
// stop), then, recording again straight on, C, D and E (60 s each). The audio runs on
// without a gap from A to E: segment K starts at source frame SourceStart[K]. Tests link
// them into folders of their own under the names they need.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "uScratchFolder.h"

struct TRecordedSegments {
    std::string Error;               // empty when the recording worked
    std::vector<std::string> Paths;  // A..E in the order recorded
    std::vector<int64_t> SourceStart;
    std::vector<int64_t> Frames;
};

inline constexpr int64_t kRate = 44100;
enum { SegA, SegB, SegC, SegD, SegE };

// Records on the first call (in a folder removed at exit).
const TRecordedSegments& RecordedSegments();

// Records the phase-coded signal into Folder with the recorder module at 1-minute splits and
// 128 kbit/s, as one recording session per entry of SessionFrames (each going on from where
// the one before ended); Opened gets the files in the order they were opened.
bool RecordPhaseSessions(const std::string& Folder, const std::vector<int64_t>& SessionFrames,
                         std::vector<std::string>& Opened, std::string& Error);

// Folder (created) holds hard links to the given segments under the given names, or
// copies (which may get times of their own).
bool LinkSegments(const std::string& Folder, const std::vector<std::pair<int, std::string>>& Links,
                  std::string& Error, bool Copy = false);
