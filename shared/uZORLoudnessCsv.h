// loudness.csv, the loudness record a recorder's folder holds beside its recordings: one
// line per finished recording, written by the loudness module and thinned by the retention
// cleanup when it deletes recordings. Both sides take an exclusive flock on the file for
// each change; an append first makes sure the path still names the file it locked, so a
// line never lands in a file the cleanup has just replaced.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char ZOR_LOUDNESS_CSV_NAME[] = "loudness.csv";
inline constexpr char ZOR_LOUDNESS_CSV_HEADER[] =
    "arquivo;inicio;duracao_s;lufs_integrado;lra_lu;true_peak_dbtp;momentaneo_max_lufs;silencio_s\n";

// Appends Line (one whole line ending in '\n') to the CSV at Path with one write() on an
// O_APPEND descriptor, then fdatasync: a kill or a power cut loses at most that line. A new or
// empty file first gets the header (and the file and its folder go to disk); a file whose
// last line was cut short by a crash gets the missing line break first. A link at Path is
// refused (ELOOP). False with errno set when the file cannot be opened, locked or written.
bool ZORAppendLoudnessLine(const std::string& Path, std::string_view Line);

// Removes from the CSV at Path the lines whose first field (the recording's file name) is
// one of FileNames, replacing the file atomically; the header and every other line stay as
// they are. True, with Removed counted, when there was nothing to do or the file was
// replaced; no file at Path is nothing to do. False with errno set otherwise.
bool ZORRemoveLoudnessLines(const std::string& Path, const std::vector<std::string>& FileNames,
                            size_t& Removed);
