// Device and input name decoding and comparison.
#include "uAudioNames.h"

#include "uZORStrings.h"

std::u16string DecodeDeviceName(const char* Text)
{
    if (Text == nullptr)
        return {};
    const std::string_view bytes(Text);
    return IsValidUtf8(bytes) ? Utf8ToUtf16(bytes) : Latin1ToUtf16(bytes);
}

namespace {
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
} // namespace

bool SameDeviceName(std::u16string_view A, std::u16string_view B)
{
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (AsciiLower(A[i]) != AsciiLower(B[i]))
            return false;
    return true;
}
