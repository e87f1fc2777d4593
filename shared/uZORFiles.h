// Small POSIX file and path operations several parts of the program need done the same
// careful way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

// True when Path names a regular file now, through a link too (stat follows links); false for
// a folder, a device, a dangling link, an empty path or a path that cannot be looked at.
bool ZORIsRegularFile(const std::string& Path);

// Path without its trailing '/'s, so that names can be appended with one '/'. The root stays
// "/" ("//" too becomes "/"), and an empty path stays empty.
std::string ZORWithoutTrailingSlashes(std::string Path);

// The last part of Path, after its last '/' (all of Path when it has none).
std::string ZORFileNameOf(const std::string& Path);
// The folder Path is in: what comes before its last '/', "/" for a file at the root, "." for
// a bare name.
std::string ZORFolderOf(const std::string& Path);

// The whole file Path into Text; 0, or the errno of the failing step (ENOENT when missing).
int ZORReadWholeFile(const std::string& Path, std::string& Text);

// Writes all Len bytes, resuming after partial writes and EINTR; false (errno set) on error.
bool ZORWriteAll(int Fd, const void* Data, size_t Len);
// Writes all of Data at Offset, resuming after partial writes and EINTR; returns the bytes
// written, less than Len only on an error, whose errno is then in Err.
size_t ZORWriteAt(int Fd, const void* Data, size_t Len, int64_t Offset, int& Err);

// Replaces Path with Content: the bytes go to a new temporary file in Path's folder, which
// is flushed to disk and renamed over Path, and then the folder entry is flushed too, so a
// crash leaves either the old or the new file, never a half-written one. An existing regular
// file keeps its permission bits; anything else (a new file, a link, which is replaced and
// not followed) gets exactly NewFileMode, whatever the umask. False with errno from the step
// that failed; the temporary file is then gone and Path untouched, except after a failed
// flush of the folder (EIO), which comes after the rename: Path then holds the new content,
// which may not survive a crash.
bool ZORWriteFileAtomically(const std::string& Path, std::string_view Content, mode_t NewFileMode);

// Replaces Target with a copy of Source the same way, the copy given Mode, so Target is never
// half written and a program being run from Target is never written in place. False (errno
// set) when any step failed; the temporary file is then gone.
bool ZORReplaceWithCopy(const std::string& Source, const std::string& Target, mode_t Mode);

// Creates the folder and its missing parents (mode 0755 before the umask); true when it exists
// as a folder afterwards. A concurrent creator is no error.
bool ZORForceDirectories(const std::string& Folder);

// Proves that Folder takes a new file: creates Folder/ProbeName for writing (mode 0600, an
// existing file truncated, a link there not followed), removes it and closes it. False with
// Err = errno when it cannot be created; Err is 0 on success.
bool ZORProbeFolderWritable(const std::string& Folder, const std::string& ProbeName, int& Err);
