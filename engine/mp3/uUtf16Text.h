// Zero-terminated UTF-16 text as UTF-8, for the option text callers may pass as UTF-16.
// The layer stands in for an outside library, so it carries this small conversion itself
// rather than linking the program's string helpers.
#pragma once

#include <string>

// Null is the empty text; an unpaired surrogate becomes U+FFFD.
std::string Utf16TextToUtf8(const char16_t* Text);
