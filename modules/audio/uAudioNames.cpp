// Device and input name decoding and comparison.
#include "uAudioNames.h"

#include "uZORStrings.h"

std::u16string DecodeDeviceName(const char* Text)
{
    if (Text == nullptr)
        return {};
    const std::string_view bytes(Text);
    // Validation comes first because Latin-1 accepts every byte: a lone E9 fails the UTF-8 test
    // and becomes é.
    return IsValidUtf8(bytes) ? Utf8ToUtf16(bytes) : Latin1ToUtf16(bytes);
}

bool SameDeviceName(std::u16string_view A, std::u16string_view B) { return SameTextAscii(A, B); }
