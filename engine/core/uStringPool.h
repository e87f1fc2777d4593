// Strings handed out to callers as const char* (device and input names): interned once and
// kept until the library is unloaded, so a pointer stays valid however the device list
// changes meanwhile. Thread-safe.
#pragma once

#include <string_view>

// The pooled copy of Text; the same text always gives the same pointer.
const char* InternString(std::string_view Text);
// Library lifetime (constructor / destructor of libbass.so).
void CreateStringPool();
void DestroyStringPool();
