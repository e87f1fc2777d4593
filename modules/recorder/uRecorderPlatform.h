// POSIX services the recorder needs: folders, exclusive segment files, durability,
// the write probe, clocks, local time stamps and the locale's decimal separator.
#pragma once

#include <cstdint>
#include <string>

#include "uZORUniqueFd.h"

// Adds "/" when missing (an empty folder stays empty).
std::string WithTrailingDelimiter(const std::string& Folder);
// Creates the folder and its missing parents; true when it exists as a folder afterwards.
bool ForceDirectories(const std::string& Folder);
bool FileExists(const std::string& Path);
bool RemoveFile(const std::string& Path);
// Creates a new file that must not exist yet (O_EXCL); on failure the handle is closed and
// Err holds errno.
TZORUniqueFd CreateNewFile(const std::string& Path, int& Err);
// Writes all of Data at Offset, resuming after partial writes and EINTR; returns the bytes
// written, less than Len only on an error, whose errno is then in Err.
size_t WriteAt(int Fd, const void* Data, size_t Len, int64_t Offset, int& Err);
// Data (and the size) to disk, cheap enough for the periodic flush.
bool FlushData(int Fd);
// Everything of the file, then the folder entry, to disk: used when a segment is closed.
bool SyncFileAndFolder(int Fd, const std::string& Folder);
// Creates and removes a private probe file named after the calling thread; false with Err
// = errno when the folder does not take a new file.
bool ProbeWritable(const std::string& Folder, int& Err);
// Milliseconds of a clock that never goes back.
uint64_t MonotonicMs();
// "yyyy-mm-dd_hh-nn-ss" of the local time now, 24-hour clock.
std::string LocalTimeStamp();
// The decimal separator of the environment's numeric locale (LC_ALL, LC_NUMERIC, LANG),
// "." when none is set or it cannot be loaded.
std::string EnvironmentDecimalSeparator();
