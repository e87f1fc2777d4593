// Reading the update package (libzip): every entry is checked before anything is written,
// then the whole package is extracted into the staging folder.
#pragma once

#include <string>

// Checks every entry of the ZIP file Package in order and, when all pass, extracts it into
// the existing empty folder Stage. Returns an empty text on success, else the text that
// ends the installation: the invalid-path message with the first bad entry's name, or the
// ZIP reader's or file system's own error text.
std::string ExtractPackage(const std::string& Package, const std::string& Stage);
