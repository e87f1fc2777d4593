// Device and input names: decoding the sound library's 8-bit text, and the comparison
// used to recognise a device that comes back.
#pragma once

#include <string>
#include <string_view>

// Decodes a zero-terminated name from the sound library: UTF-8 when the bytes are valid
// UTF-8, otherwise Latin-1 (the 8-bit encoding of older drivers and ALSA card names), so
// a badly encoded name still shows instead of coming out empty. Null is the empty name.
std::u16string DecodeDeviceName(const char* Text);

// Equal names, ignoring the case of ASCII letters only (the comparison the device search
// uses; accented letters must match exactly).
bool SameDeviceName(std::u16string_view A, std::u16string_view B);
