// Retention of one recorder's folder: recognises the recording file names the segment
// writer gives, and deletes the recordings whose recording day lies more than the retention
// in the past, always sparing the folder's newest, and their lines of the folder's
// loudness.csv with them. Plain file-system work, no window: the
// main window runs it on a worker thread and logs the line built by FormatRetentionLine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "uZORRecordingNames.h"

// Outcome of one folder.
struct TRetentionResult {
    int32_t DeletedCount = 0;
    int32_t FailedCount = 0; // due but not deleted
    int64_t FreedBytes = 0;  // sum of the sizes of the deleted files
    std::string OldestDeleted; // file name of the deleted file with the earliest recording time
    std::string NewestDeleted; // file name of the deleted file with the latest recording time
    int32_t KeptForArchive = 0; // due but still waiting for the archive copy (Replicar)
    int LoudnessError = 0;      // errno when loudness.csv kept the deleted files' lines
};

// One recognised recording of a folder.
struct TCandidate {
    std::string Path; // folder with trailing separator, then Name
    std::string Name; // as listed by the file system
    TLocalDateTime Date; // recording start parsed from Name
    int64_t Size = 0;
};

// Recognises "YYYY-MM-DD_HH-NN-SS.mp3" and "YYYY-MM-DD_HH-NN-SS_KK.mp3" (extension in any
// ASCII case; a folder part is ignored) with a year in 2000..2200 and an existing date and
// time (ParseRecordingName, without the writer's three-digit suffixes). Stamp is the
// recording start, or the epoch when false.
bool TryParseRecordingTimestamp(std::string_view FileName, TLocalDateTime& Stamp);

// Whether a due recording (its file name) must stay anyway.
using TRetentionKeepFn = std::function<bool(const std::string& Name)>;

// Deletes, among the regular files of Folder itself (UTF-8 path) that are recordings, those
// more than RetentionDays calendar days older than NowValue, except the newest. Links,
// sub-folders and other entries are never followed or touched; a file without any write bit
// counts as failed and stays; a file Keep names stays and counts as kept for the archive.
// The deleted files' lines leave the folder's loudness.csv (a failure there is
// LoudnessError). When StopRequested becomes true the run ends before the next file and
// Result holds what was done. False (Result empty) when RetentionDays < 1, Folder is blank or
// no directory of that name can be read.
bool CleanupRetentionFolder(const std::string& Folder, int32_t RetentionDays,
                            TRetentionResult& Result, TLocalDateTime NowValue,
                            const std::atomic<bool>* StopRequested = nullptr,
                            const TRetentionKeepFn& Keep = nullptr);

// The local date and time now.
TLocalDateTime LocalNow();

// The history line of one recorder's run with something deleted or failed, e.g.
// "REC 1: retenção de 30 dias - 2 arquivo(s) apagado(s) (9,6 MB liberados), de A a B.", or with
// nothing deleted "REC 1: retenção de 1 dia - nenhum arquivo apagado; 2 arquivo(s) não puderam
// ser apagados."
std::string FormatRetentionLine(int32_t SlotNo, int32_t RetentionDays,
                                const TRetentionResult& Result);
// The history line of a run that kept due recordings for the archive, e.g.
// "REC 1: retenção de 30 dias - 3 gravação(ões) vencida(s) mantida(s) porque ainda aguardam a cópia
// para o arquivo (Replicar)."
std::string FormatRetentionKeptLine(int32_t SlotNo, int32_t RetentionDays, int32_t Kept);
// The history line of a run that failed with an error.
std::string FormatRetentionErrorLine(int32_t SlotNo, std::string_view ErrorText);
