// The names the segment writer gives its recordings, "yyyy-mm-dd_hh-nn-ss.mp3", with "_NN"
// (then "_NNN") before ".mp3" when a segment opened in a second that already had one. One
// reading of that rule for everything that looks at a recorder's folder (retention, the
// extraction of a time range).
#pragma once

#include <chrono>
#include <string_view>

// A local date and time to the second (no time zone attached), as read from a file name
// or from the local clock.
using TLocalDateTime = std::chrono::local_seconds;

struct TRecordingName {
    TLocalDateTime Stamp{};  // the local time the segment was opened
    int Suffix = 0;          // 0 without a suffix, else the number after the stamp's '_'
    int SuffixDigits = 0;    // 0, 2 or 3
};

// True when S is not empty and every character is an ASCII digit.
bool IsAllDigits(std::string_view S);

// Reads a recording name (extension in any ASCII case; a folder part is ignored) with a
// year in 2000..2200, an existing date and time, and no suffix or one of two or three
// digits. Name is all zero when false.
bool ParseRecordingName(std::string_view FileName, TRecordingName& Name);
