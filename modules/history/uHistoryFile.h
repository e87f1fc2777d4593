// The history file on POSIX: opening it the way the log needs (created with its folder
// chain, appended to, exclusive to one writer, byte-order mark on a new or empty file),
// and durable writes. Every function returns an error text in Portuguese, empty on success.
#pragma once

#include <string>
#include <string_view>

#include "uZORUniqueFd.h"

// Opens Path for appending, creating the file and its missing folders. The descriptor holds
// an exclusive advisory lock (flock): readers are free, a second cooperating writer is
// refused. On failure Fd stays invalid and the text says which step failed.
std::string OpenHistoryFile(const std::string& Path, TZORUniqueFd& Fd);

// Appends Bytes with a single write and flushes them to the disk; on failure the file is cut
// back to where it ended, so that no part of the record stays.
std::string AppendRecord(const TZORUniqueFd& Fd, std::string_view Bytes);

// True while Path still names the open file; false once it was removed or replaced.
bool PathStillNamesFile(const std::string& Path, const TZORUniqueFd& Fd);

// Flushes and closes Fd.
void CloseHistoryFile(TZORUniqueFd& Fd);
