// String conversions every module needs at its boundary: UTF-16 <-> UTF-8, the
// "blanks and control characters" trim, the ASCII case fold, and printf-style formatting of
// messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view Text);
// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view Text);
bool IsValidUtf8(std::string_view Text);
// Every byte is one character (ISO-8859-1).
std::u16string Latin1ToUtf16(std::string_view Text);

// A caller's zero-terminated input string; null is the empty string.
std::u16string WideToString(const char16_t* Text);
// Up to the first zero or MaxUnits units, whichever comes first (fixed-size record fields).
std::u16string WideToString(const char16_t* Text, size_t MaxUnits);
// Same, straight to UTF-8 (paths and messages handed to the C library).
std::string WideToUtf8(const char16_t* Text);

// Removes leading and trailing blanks and control characters (every unit <= U+0020).
std::u16string TrimBlanks(std::u16string_view Text);
std::string TrimBlanks(std::string_view Text);

// The one ASCII case fold of the program: 'A'..'Z' become 'a'..'z' and every other unit
// stays as it is, so accented letters and other scripts compare exactly. Names from the INI
// file, device names, command-line options, URL schemes and digests all use it.
std::string AsciiLower(std::string_view Text);
std::u16string AsciiLower(std::u16string_view Text);
// Equal when only the case of ASCII letters differs; every other unit must match exactly.
bool SameTextAscii(std::string_view A, std::string_view B);
bool SameTextAscii(std::u16string_view A, std::u16string_view B);
// Text begins with Prefix, ASCII letters compared without case.
bool StartsWithAscii(std::string_view Text, std::string_view Prefix);

// printf-style formatting into a UTF-8 string.
std::string StrFormat(const char* Format, ...) __attribute__((format(printf, 1, 2)));
