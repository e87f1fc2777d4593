// UTF-16 to UTF-8 for the MP3 plug-in's option text.
#include "uUtf16Text.h"

namespace {

bool IsHighSurrogate(char32_t U)
{
    return U >= 0xD800 && U <= 0xDBFF;
}

bool IsLowSurrogate(char32_t U)
{
    return U >= 0xDC00 && U <= 0xDFFF;
}

} // namespace

std::string Utf16TextToUtf8(const char16_t* Text)
{
    static constexpr unsigned char kLead[] = {0x00, 0xC0, 0xE0, 0xF0};
    std::string Out;
    for (const char16_t* P = Text; P && *P; ++P) {
        char32_t Cp = *P;
        // P[1] is at worst the terminator, which is no low surrogate.
        if (IsHighSurrogate(Cp) && IsLowSurrogate(P[1]))
            Cp = 0x10000 + ((Cp - 0xD800) << 10) + (*++P - 0xDC00);
        else if (IsHighSurrogate(Cp) || IsLowSurrogate(Cp))
            Cp = 0xFFFD;
        const int Extra = Cp < 0x80 ? 0 : Cp < 0x800 ? 1 : Cp < 0x10000 ? 2 : 3;
        Out += static_cast<char>(kLead[Extra] | (Cp >> (6 * Extra)));
        for (int k = Extra - 1; k >= 0; --k)
            Out += static_cast<char>(0x80 | ((Cp >> (6 * k)) & 0x3F));
    }
    return Out;
}
