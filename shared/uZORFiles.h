// Small POSIX file operations several parts of the program need done the same careful way.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// Writes all Len bytes, resuming after partial writes and EINTR; false (errno set) on error.
bool ZORWriteAll(int Fd, const void* Data, size_t Len);

// Replaces Target with a copy of Source: the copy is written to a temporary file in Target's
// folder, given Mode, flushed to disk and renamed over Target, so Target is never half
// written and a program being run from Target is never written in place. False when any
// step failed; the temporary file is then gone.
bool ZORReplaceWithCopy(const std::string& Source, const std::string& Target, mode_t Mode);
