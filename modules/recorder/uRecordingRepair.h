// Finishing recordings a writer could not finish: a file whose process died keeps the
// encoder's placeholder first frame, so players see no length and gapless decoders no
// delay; a file that died before its first audio frame, or on a full disk, holds no audio at
// all and players reject it; one stopped right after its start holds the encoder's priming
// alone, which decodes to no sample. Such a file gets its Info frame written from the frames
// it really holds, or is removed when they give no sample.
#pragma once

#include <string>
#include <string_view>

enum class TRepairResult {
    Untouched, // already complete, locked by its writer, no regular file, or not ours
    Completed, // Info frame written from the frames the file holds
    Removed,   // no sample to decode: the file is gone
    Failed,    // could not be read, written or removed
};

// LAME's encoder delay at every constant bit rate: what a placeholder that carries none means.
inline constexpr unsigned LameEncoderDelay = 576;

// True for the names the writer gives its files: "yyyy-mm-dd_hh-nn-ss.mp3", optionally with
// "_NN" (or "_NNN") before ".mp3".
bool IsRecordingFileName(std::string_view Name);

// Finishes the file Name in the folder open as DirFd (no link followed). A file whose
// complete audio frames give no sample (none at all, or the priming alone) is removed.
// Otherwise its Info frame is written from the complete frames it holds when it is still the
// placeholder, or, with Always, whenever it describes other frames than the file holds (a
// write failed in the middle). A torn last frame is cut off.
TRepairResult FinishRecording(int DirFd, const std::string& Name, bool Always);
// The same for a full path.
TRepairResult FinishRecordingFile(const std::string& Path, bool Always);
// Every file named like a recording directly in Folder (not below it, no links followed):
// what a crash left there is finished. Returns how many files were completed or removed.
int FinishInterruptedRecordings(const std::string& Folder);
