// Extraction of what a recorder recorded between two local times: the segments of its
// folder that cover the range are found by their names (uClipPlan), read back sample-exact
// (uMp3SegmentReader) and encoded into one MP3 file at the recorder's bit rate
// (uClipEncoder), holes becoming silence of their length. Only reads the folder: nothing a
// running recorder, window or service holds is touched. Runs on the calling thread; the
// command line and the window's worker drive it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "uClipTimes.h"

struct TClipRequest {
    std::string Folder;         // the recorder's folder
    TLocalDateTime From{};      // first second of the clip (local time, as the names)
    TLocalDateTime To{};        // the clip ends just before this second
    std::string OutputPath;     // replaced only once the clip is complete
    int BitrateKbps = 0;        // 0: the bit rate of the first segment used
    std::string LibraryFolder;  // the program's "Bibliotecas"
    int EncoderThreads = 0;     // encoders at once: 0 by the machine's cores, 1 one encoder
};

// Frames written so far of all the clip's frames; read from any thread.
struct TClipProgress {
    std::atomic<int64_t> Done{0};
    std::atomic<int64_t> Total{0};
};

struct TClipHoleTimes {
    TLocalDateTime From{};
    TLocalDateTime To{};
    double Seconds = 0;
};

enum class TClipOutcome { Done, NoRecording, Cancelled, Failed };

struct TClipResult {
    TClipOutcome Outcome = TClipOutcome::Failed;
    std::string ErrorText;  // for NoRecording and Failed
    int64_t Frames = 0;
    uint32_t Rate = 0;
    int Kbps = 0;
    int SegmentsUsed = 0;
    int Pieces = 0;  // encoders that made the file (1, or the pieces encoded at once)
    std::string FirstSegment, LastSegment;  // file names
    std::vector<TClipHoleTimes> Holes;
    std::vector<std::string> Notes;  // the repeated hour, files that could not be read
};

// Writes the clip Request asks for; Progress and Cancel may be null. A cancelled or failed
// run leaves no output file behind, and an existing one as it was.
TClipResult ExtractClip(const TClipRequest& Request, TClipProgress* Progress = nullptr,
                        const std::atomic<bool>* Cancel = nullptr);

// The summary of a finished run, one line each (Portuguese).
std::vector<std::string> FormatClipSummary(const TClipRequest& Request, const TClipResult& Result);
