// String conversions, trimming and the ASCII case fold shared by every module and the main program.
#include "uZORStrings.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

// Converts text between UTF-8, UTF-16 and Latin-1, and trims, folds, compares and formats it. The
// UTF-8/UTF-16 conversions pass through one code point at a time: a decoding step yields it, or
// U+FFFD for bad input, and an Append helper writes it in the other encoding. Templates hold the
// trim, fold and compare logic, so the byte and UTF-16 overloads behave alike. No state is kept
// between calls.
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 gives C3 A9: the top bits 3 go into the lead byte and the low six bits, 29 hex,
        // into the second.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // U+1F600 leaves F600 hex, whose upper ten bits 3D and lower ten bits 200 give the pair
        // D83D DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Decodes one UTF-8 sequence at Text[i]; advances i; returns false on an invalid one
// (i then moves past one byte only, so decoding resynchronises).
bool DecodeUtf8(std::string_view Text, size_t& i, char32_t& cp)
{
    // The caller guarantees i < Text.size(). On failure cp may be unset or half built, so it must
    // not be used.
    const auto b0 = static_cast<unsigned char>(Text[i]);
    size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this length; the check after the loop uses it
        // to refuse overlong forms.
        len = 2; cp = b0 & 0x1F; min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3; cp = b0 & 0x0F; min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4; cp = b0 & 0x07; min = 0x10000;
    } else {
        // A continuation byte with no lead (80..BF) or a byte from F8 up cannot start a sequence.
        ++i;
        return false;
    }
    if (i + len > Text.size()) {
        ++i;
        return false;
    }
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(Text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses C0 80 (0, below min 80 hex), F4 90 80 80 (110000 hex, past the last code point) and
    // ED A0 80 (the surrogate D800).
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += len;
    return true;
}

template <class View>
std::basic_string<typename View::value_type> TrimImpl(View text)
{
    size_t b = 0, e = text.size();
    // A byte from 80 hex up stays above 20 hex whether char is signed or not, as a negative one
    // converts to a huge value, so UTF-8 letters are not trimmed.
    while (b < e && static_cast<uint32_t>(text[b]) <= 0x20)
        ++b;
    // Stopping at b makes an all-blank text come out empty.
    while (e > b && static_cast<uint32_t>(text[e - 1]) <= 0x20)
        --e;
    return std::basic_string<typename View::value_type>(text.substr(b, e - b));
}

template <class TChar>
constexpr TChar FoldAscii(TChar C)
{
    return (C >= TChar('A') && C <= TChar('Z')) ? static_cast<TChar>(C - TChar('A') + TChar('a')) : C;
}

template <class View>
std::basic_string<typename View::value_type> LowerImpl(View Text)
{
    std::basic_string<typename View::value_type> out(Text);
    for (auto& c : out)
        c = FoldAscii(c);
    return out;
}

template <class View>
bool SameTextImpl(View A, View B)
{
    // Folding maps one unit to one unit, so differing lengths can't match, and equal lengths keep
    // B[i] in range.
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (FoldAscii(A[i]) != FoldAscii(B[i]))
            return false;
    return true;
}

} // namespace

std::string Utf16ToUtf8(std::u16string_view Text)
{
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        char32_t cp = Text[i];
        // A high surrogate counts only with a low one right after it: D83D DE00 gives 10000 + F400
        // + 200 = 1F600 hex, and the extra step skips the second unit.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
            Text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view Text)
{
    std::u16string out;
    // Enough for any input, since no byte yields more than one UTF-16 unit.
    out.reserve(Text.size());
    size_t i = 0;
    while (i < Text.size()) {
        char32_t cp;
        // A failed decode moves one byte, so a cut-off E2 82 becomes two U+FFFD.
        if (!DecodeUtf8(Text, i, cp))
            cp = kReplacement;
        AppendUtf16(out, cp);
    }
    return out;
}

bool IsValidUtf8(std::string_view Text)
{
    size_t i = 0;
    char32_t cp;
    while (i < Text.size())
        if (!DecodeUtf8(Text, i, cp))
            return false;
    return true;
}

std::u16string Latin1ToUtf16(std::string_view Text)
{
    std::u16string out;
    out.reserve(Text.size());
    // Without the unsigned step, E9 in a signed char would widen to FFE9 instead of 00E9.
    for (char c : Text)
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

std::u16string WideToString(const char16_t* Text)
{
    return Text ? std::u16string(Text) : std::u16string();
}

std::u16string WideToString(const char16_t* Text, size_t MaxUnits)
{
    if (!Text)
        return {};
    size_t n = 0;
    // The limit is tested before the read, so a completely filled field needs no terminator.
    while (n < MaxUnits && Text[n] != 0)
        ++n;
    return std::u16string(Text, n);
}

std::string WideToUtf8(const char16_t* Text)
{
    return Text ? Utf16ToUtf8(Text) : std::string();
}

std::u16string TrimBlanks(std::u16string_view Text) { return TrimImpl(Text); }
std::string TrimBlanks(std::string_view Text) { return TrimImpl(Text); }

std::string AsciiLower(std::string_view Text) { return LowerImpl(Text); }
std::u16string AsciiLower(std::u16string_view Text) { return LowerImpl(Text); }
bool SameTextAscii(std::string_view A, std::string_view B) { return SameTextImpl(A, B); }
bool SameTextAscii(std::u16string_view A, std::u16string_view B) { return SameTextImpl(A, B); }

bool StartsWithAscii(std::string_view Text, std::string_view Prefix)
{
    return Text.size() >= Prefix.size() && SameTextAscii(Text.substr(0, Prefix.size()), Prefix);
}

std::string StrFormat(const char* Format, ...)
{
    va_list args;
    va_start(args, Format);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures. It consumes its argument list, hence the copy; the original
    // serves the second pass.
    const int n = std::vsnprintf(nullptr, 0, Format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One extra char takes vsnprintf's terminator and is cut off again below. An empty result
        // or a formatting error leaves out empty.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), Format, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}
