// The archive queue of one recorder: the closed segments of its folder not yet confirmed at
// the archive destination, oldest first, kept in a small file in that folder (replaced
// atomically at every change), so a restart, a kill or a week offline loses nothing. The file
// also holds a horizon: every recording named before it has been looked at by the archive
// (queued, or copied already); the horizon and anything after it have not, and the retention
// cleanup keeps them as it keeps what is queued.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The queue's file in the recorder's folder.
inline constexpr char kArchiveQueueFileName[] = ".zor_fila_arquivo.txt";

// What the file holds.
struct TZORArchiveQueueFile {
    bool Exists = false;             // false: the archive never ran for this folder
    std::string Horizon;             // recordings named before it were looked at; empty: none
    std::vector<std::string> Names;  // queued segment names in recording order (oldest first), unique

    bool operator==(const TZORArchiveQueueFile&) const = default;
};

// Reads the queue file of Folder. A missing file gives Exists false and true; false with
// errno in Err when the file exists but cannot be read. Lines that are no recording name are
// skipped, so a damaged file still gives every name it holds.
bool ReadArchiveQueueFile(const std::string& Folder, TZORArchiveQueueFile& Queue, int& Err);
// The file's text for Queue.
std::string ArchiveQueueText(const TZORArchiveQueueFile& Queue);
// Replaces the queue file of Folder atomically; false with errno set.
bool WriteArchiveQueueFile(const std::string& Folder, const TZORArchiveQueueFile& Queue);

// Whether the retention cleanup must keep the recording Name of a folder that is archived
// (Replicar set) with this queue: always when the archive never looked at the folder, when
// Name is queued, or when it is not before the horizon.
bool MustKeepForArchive(const TZORArchiveQueueFile& Queue, std::string_view Name);

// The queue of one recorder folder in memory, shared by the main thread (which adds what the
// recorder closes) and the recorder's copy worker (which takes the oldest and removes it once
// the copy is confirmed). Every change is written to the file before the call returns.
class TZORArchiveQueue {
public:
    explicit TZORArchiveQueue(std::string Folder);

    // Reads the file; false with errno in Err when it exists and cannot be read (the queue
    // then starts empty and the next change writes a new file).
    bool Load(int& Err);
    // How a change reached the file: written, or not written (errno in Err) for the first time
    // since the last write, again, or written after failing before. The names stay queued in
    // memory either way and the next change writes them.
    enum class TSave { Written, FailedNow, StillFailing, WrittenAgain };
    struct TSaveResult {
        TSave State = TSave::Written;
        int Err = 0;
    };

    // Adds closed segments (names without a folder; names already queued or no recording
    // names are skipped) and moves the horizon forward to NewHorizon (empty: not moved).
    // Added gets how many were new.
    TSaveResult Add(const std::vector<std::string>& Names, const std::string& NewHorizon, size_t& Added);
    // The oldest queued name; false when empty.
    bool Front(std::string& Name) const;
    // Removes Name after its copy was confirmed.
    TSaveResult Remove(const std::string& Name);
    // Whether the archive ever looked at this folder (a file existed or was written).
    bool Started() const;
    std::string Horizon() const;
    // How many names are queued; lock-free for the metrics.
    size_t Size() const { return FSize.load(); }
    const std::string& Folder() const { return FFolder; }

private:
    TSaveResult SaveLocked();

    const std::string FFolder;
    mutable std::mutex FLock;
    TZORArchiveQueueFile FQueue;
    std::atomic<size_t> FSize{0};
    bool FSaveFailing = false;
};

// The closed recordings of Folder from the horizon From on (all when From is empty), oldest
// first: regular files named like recordings, none that a writer holds locked and not Skip
// (the segment just opened). For the first look of the archive at a folder, and at every
// start, which may follow a kill that left a segment nobody queued.
std::vector<std::string> ClosedRecordingsFrom(const std::string& Folder, const std::string& From,
                                              const std::string& Skip);
