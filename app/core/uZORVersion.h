// The program's own version: the caption of its window and the version its update check
// sends. Both come from the project version, compiled into uZORVersion.cpp alone, so a build
// of another version compiles only that unit again.
#pragma once

#include <cstdint>

extern const uint16_t kZORVersionMajor;
extern const uint16_t kZORVersionMinor;
extern const uint16_t kZORVersionPatch;
// "ZOR Ravelo <major>.<minor>.<patch>"
extern const char ZOR_WINDOW_CAPTION[];
