// POSIX services the recorder needs beyond the shared ones (uZORFiles, uZORLocale): folder
// names, exclusive segment files, durability, the per-thread write probe, clocks and local
// time stamps.
#pragma once

#include <cstdint>
#include <string>

#include "uZORUniqueFd.h"

// Adds "/" when missing (an empty folder stays empty).
std::string WithTrailingDelimiter(const std::string& Folder);
// True when anything holds the name Path: a file, a folder or a link, even a dangling one
// (lstat), since the exclusive creation of a segment file would fail on each of them.
bool NameIsTaken(const std::string& Path);
bool RemoveFile(const std::string& Path);
// Creates a new file that must not exist yet (O_EXCL), readable and writable, and holds an
// exclusive flock on it while it is open, so that finishing interrupted recordings never
// touches a file a writer still has open; on failure the handle is closed and Err holds
// errno.
TZORUniqueFd CreateNewFile(const std::string& Path, int& Err);
// True when the open file Fd has no name left in any folder (it, or its folder, was deleted).
bool FileWasUnlinked(int Fd);
// Bytes an unprivileged writer may still put into the file system of Folder; false when the
// folder cannot be asked (missing, say).
bool FolderFreeBytes(const std::string& Folder, uint64_t& Bytes);
// Data (and the size) to disk, cheap enough for the periodic flush; errno on failure, else 0.
int FlushData(int Fd);
// Everything of the file, then the folder entry, to disk: used when a segment is closed.
// The errno of the first failure, else 0.
int SyncFileAndFolder(int Fd, const std::string& Folder);
// Test seam: while Err is not 0, FlushData and SyncFileAndFolder fail with it instead of
// syncing (a failing disk cannot be had on demand). Never set by the program.
void SetSyncFailureForTesting(int Err);
// ZORProbeFolderWritable with a probe named after the calling thread, so that slots checked
// at once from several threads never share a probe file.
bool ProbeWritable(const std::string& Folder, int& Err);
// Milliseconds of a clock that never goes back.
uint64_t MonotonicMs();
// "yyyy-mm-dd_hh-nn-ss" of the local time now, 24-hour clock.
std::string LocalTimeStamp();
