// Rules on the relative paths of an update package: which entry names may be extracted and
// which files are never installed from a package.
#pragma once

#include <string>
#include <string_view>

// An entry name may be extracted when it is valid UTF-8 without control characters and,
// with "\" read as "/" like the package's producer means it, it is not empty, does not
// begin with "/", holds no ":" and no ".." piece.
bool IsValidEntryName(std::string_view Name);

// Whether the bytes hold a control character of ASCII (0x00-0x1F, 0x7F), whatever encoding
// they are in: the check for a name as stored in the package, before any conversion.
bool HasControlByte(std::string_view Bytes);

// The relative path an entry name stands for: "/" delimiters, empty and "." pieces dropped
// ("a//./b/" -> "a/b"). Two entries with the same canonical path are duplicates.
std::string CanonicalEntryPath(std::string_view Name);

// Whether the entry names a folder (ends with a delimiter).
bool IsFolderEntryName(std::string_view Name);

// Files a package never replaces: "configuracao.ini" and "historico.txt" at the top of the
// installation folder, every ".mp3" and the updater itself, compared without regard to
// case. RelPath uses "/" delimiters.
bool IsNeverInstalled(std::string_view RelPath);
