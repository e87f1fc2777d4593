// Reading the update package (libzip): every entry is checked before anything is written,
// then the whole package is extracted into the staging folder.
#pragma once

#include <cstdint>
#include <string>

// Most bytes a package may unpack to: far above any release, far below what fills the
// user's runtime folder when a small package inflates without end.
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t(512) << 20;

// Checks every entry of the ZIP file Package in order and, when all pass, extracts it into
// the existing empty folder Stage. Returns an empty text on success, else the text that
// ends the installation: the invalid-path message with the first bad entry's name, the
// too-large message as soon as the bytes written pass MaxBytes (counted as written, never
// taken from the sizes the package claims), or the ZIP reader's or file system's own error
// text. Stage may then hold part of the package.
std::string ExtractPackage(const std::string& Package, const std::string& Stage,
                           uint64_t MaxBytes = kMaxUnpackedBytes);
