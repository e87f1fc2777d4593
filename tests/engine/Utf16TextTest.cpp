// The MP3 plug-in's own UTF-16 reading of its option text: every UTF-8 length, the code
// point boundaries between them, and unpaired surrogates, which must not swallow their
// neighbours.
#include <gtest/gtest.h>

#include <string>

#include "uUtf16Text.h"

namespace {

struct TCase {
    std::u16string Text;
    std::string Utf8;
};

} // namespace

TEST(Utf16Text, ConvertsEveryLengthAndReplacesUnpairedSurrogates)
{
    const std::string R = "\xEF\xBF\xBD"; // U+FFFD
    const TCase Cases[] = {
        {u"", ""},
        {u"--cbr -b 128", "--cbr -b 128"},
        {u"\u007F\u0080", "\x7F\xC2\x80"},
        {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
        {u"\u00E9\u20AC\uFFFF", "\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF"},
        {u"\U00010000\U0001F600\U0010FFFF", "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {{char16_t(0xD800), u'a'}, R + "a"},
        {{u'a', char16_t(0xDBFF)}, "a" + R},
        {{char16_t(0xDC00), u'b'}, R + "b"},
        {{char16_t(0xDC00), char16_t(0xD800)}, R + R},
        {{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)}, R + "\xF0\x90\x80\x80"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::PrintToString(C.Utf8));
        EXPECT_EQ(Utf16TextToUtf8(C.Text.c_str()), C.Utf8);
    }
    EXPECT_EQ(Utf16TextToUtf8(nullptr), "");
}
