// INI store: profile-string reads, byte-exact round trips and the placement of edits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uIniFile.h"
#include "uZORStrings.h"

namespace {

using namespace std::string_literals;

// Kept as a std::string so that + can join it to a literal when the cases below build their texts.
const std::string kBom = "\xEF\xBB\xBF";

TEST(IniFileTest, ReadsLikeTheProfileFunctions)
{
    struct Case {
        const char* what;
        std::string text;
        const char* section;
        const char* key;
        std::string expected; // default is "<none>"
    };
    // Order matters for quotes: in k=  " v "  the outer blanks go first, then one matching pair of
    // quotes, and the blanks inside survive as " v ". Lookup stays in the first section whose name
    // matches, so j=3 under a second [A] is not found.
    const std::vector<Case> cases = {
        {"names ignore ASCII case", "[Audio]\nDispositivo=Mic\n", "aUDIO", "DISPOSITIVO", "Mic"},
        {"non-ASCII letters compare exactly", "[Seção]\nk=1\n", "SEÇÃO", "k", "<none>"},
        {"first key wins", "[a]\nk=1\nK=2\n", "a", "k", "1"},
        {"only the first section of a name counts", "[a]\nk=1\n[A]\nk=2\nj=3\n", "a", "j", "<none>"},
        {"first section's key", "[a]\nk=1\n[A]\nk=2\n", "A", "k", "1"},
        {"blanks around names and value", "  [ a ]  \n\t k \t=  v  w \t\n", "a", "k", "v  w"},
        {"double quotes dropped", "[a]\nk=  \" v \"  \n", "a", "k", " v "},
        {"single quotes dropped", "[a]\nk=' v '\n", "a", "k", " v "},
        {"only one pair dropped", "[a]\nk=\"\"v\"\"\n", "a", "k", "\"v\""},
        {"mismatched quotes kept", "[a]\nk=\"v'\n", "a", "k", "\"v'"},
        {"a lone quote kept", "[a]\nk=\"\n", "a", "k", "\""},
        {"value holding =", "[a]\nk=x=y\n", "a", "k", "x=y"},
        {"empty value is present", "[a]\nk=\n", "a", "k", ""},
        {"byte order mark", kBom + "[a]\nk=1\n", "a", "k", "1"},
        {"CRLF lines", "[a]\r\nk=1\r\n", "a", "k", "1"},
        {"last line without an ending", "[a]\nk=1", "a", "k", "1"},
        {"comments are not keys", "[a]\n;k=1\n  #k=2\nk=3\n", "a", "k", "3"},
        {"a line without = is no key", "[a]\nk\n", "a", "k", "<none>"},
        {"keys before any section", "k=1\n[a]\n", "a", "k", "<none>"},
        {"missing section", "[b]\nk=1\n", "a", "k", "<none>"},
        {"next section ends the search", "[a]\n[b]\nk=1\n", "a", "k", "<none>"},
        {"header without ] is no section", "[a\nk=1\n", "a", "k", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty value returns "" and not the default, so callers can tell a key with no value
        // from a missing key.
        EXPECT_EQ(TZORIniFile(c.text).ReadString(c.section, c.key, "<none>"), c.expected);
    }
}

TEST(IniFileTest, UneditedTextComesBackByteForByte)
{
    // Includes stray CRs, mixed endings and malformed headers, so the store has to keep even the
    // lines it cannot interpret. The NUL is appended as a counted string because a plain literal
    // converted to std::string stops at its first NUL.
    const std::vector<std::string> texts = {
        "",
        "\n\n",
        kBom,
        kBom + "[a]\r\nk=1\r\n",
        "; comment\r\n# other\r\n\r\n[a]\r\n  k = v \r\n\r\n[b]\nmixed=1\r\n",
        "no section=1\n[a]\nk=1",
        "[a]\nlone\rcarriage\r\r\n\r",
        "garbage ]]] [[[ === \x01\x02\xff\n[]\n=\n"s + std::string(1, '\0') + "\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TZORIniFile(text).SaveToText(), text);
    }
}

// Compares the whole text after one edit, so a change to any neighbouring line, ending or blank
// fails the row.
TEST(IniFileTest, EditsLandWhereTheProfileFunctionsPutThem)
{
    struct Case {
        const char* what;
        std::string before;
        const char* section;
        const char* key;
        const char* value; // null = delete the key
        std::string after;
    };
    // New lines take the ending used most: with two CRLF and one LF, j=3 gets CRLF while z=2 keeps
    // its LF. A last line without an ending is given one first, otherwise k=1 and j=2 would run
    // together. A new section gets a blank line before it unless the file is empty or already ends
    // in one.
    const std::vector<Case> cases = {
        {"set in place", "[a]\nk=1\nj=2\n", "a", "k", "9", "[a]\nk=9\nj=2\n"},
        {"set in place keeps the key's spelling, spacing and CRLF", "[A]\r\n  Key = old\r\n", "a",
         "KEY", "new", "[A]\r\n  Key = new\r\n"},
        {"same value leaves the line alone", "[a]\nk = \"1\"  \n", "a", "k", " 1 ", "[a]\nk = \"1\"  \n"},
        {"new key after the section's last key, before blanks and comments", "[a]\nk=1\n\n; b\n[b]\nx=1\n",
         "a", "j", "2", "[a]\nk=1\nj=2\n\n; b\n[b]\nx=1\n"},
        {"new key in a section without keys", "[a]\n; note\n\n[b]\n", "a", "j", "2",
         "[a]\nj=2\n; note\n\n[b]\n"},
        {"new key after a last line without an ending", "[a]\nk=1", "a", "j", "2", "[a]\nk=1\nj=2\n"},
        {"new section in an empty file", "", "a", "k", "v", "[a]\nk=v\n"},
        {"new section after a blank line is not given another", "[a]\nk=1\n\n", "b", "x", "y",
         "[a]\nk=1\n\n[b]\nx=y\n"},
        {"new section in a CRLF file", "[a]\r\nk=1\r\n", "b", "x", "y", "[a]\r\nk=1\r\n\r\n[b]\r\nx=y\r\n"},
        {"new lines take the dominant ending", "[a]\r\nk=1\r\nz=2\n", "a", "j", "3",
         "[a]\r\nk=1\r\nz=2\nj=3\r\n"},
        {"a tie is LF", "[a]\r\nz=2\n", "a", "j", "3", "[a]\r\nz=2\nj=3\n"},
        {"byte order mark kept", kBom + "[a]\n", "a", "k", "1", kBom + "[a]\nk=1\n"},
        {"value stored trimmed", "", "a", "k", " \t v w  ", "[a]\nk=v w\n"},
        {"value with its own quotes is quoted once more", "", "a", "k", "'x'", "[a]\nk=\"'x'\"\n"},
        {"duplicate section: the first one is edited", "[a]\n[A]\nk=1\n", "a", "k", "2", "[a]\nk=2\n[A]\nk=1\n"},
        {"delete removes every line of the key in the first section",
         "[a]\nk=1\nj=2\nK = 3\n[b]\nk=4\n", "a", "k", nullptr, "[a]\nj=2\n[b]\nk=4\n"},
        {"delete of an absent key changes nothing", "[a]\nj=2\n", "a", "k", nullptr, "[a]\nj=2\n"},
        {"delete in an absent section changes nothing", "[b]\nk=2\n", "a", "k", nullptr, "[b]\nk=2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TZORIniFile ini(c.before);
        if (c.value) {
            EXPECT_TRUE(ini.SetValue(c.section, c.key, c.value));
            // The store trims values, so " \t v w  " reads back as "v w". For 'x' this also shows
            // why an extra pair of quotes is written: reading drops one pair, and without it the
            // result would be x.
            EXPECT_EQ(ini.ReadString(c.section, c.key, "<none>"), TrimBlanks(std::string_view(c.value)));
        } else {
            ini.DeleteKey(c.section, c.key);
            // With k=1 and K = 3 in the section, removing only the first line would let this read
            // find 3.
            EXPECT_EQ(ini.ReadString(c.section, c.key, "<none>"), "<none>");
        }
        EXPECT_EQ(ini.SaveToText(), c.after);
    }
}

TEST(IniFileTest, WhatCannotBeReadBackIsRefusedAndChangesNothing)
{
    // These are std::string and not const char*, because a C string would cut the value at its NUL
    // and hide that case.
    struct Case {
        const char* what;
        std::string section, key, value;
    };
    // Each row would change meaning when parsed again: "x\ny=1" would become a second key y, ";k"
    // a comment, and " k" would be trimmed to k.
    const std::vector<Case> cases = {
        {"LF in the value", "a", "k", "x\ny=1"},
        {"CR in the value", "a", "k", "x\r"},
        {"NUL in the value", "a", "k", "x"s + '\0' + "y"},
        {"empty key", "a", "", "v"},
        {"= in the key", "a", "k=j", "v"},
        {"key like a section", "a", "[k]", "v"},
        {"key like a comment", "a", ";k", "v"},
        {"key like a # comment", "a", "#k", "v"},
        {"padded key", "a", " k", "v"},
        {"empty section", "", "k", "v"},
        {"padded section", "a ", "k", "v"},
        {"line break in the section", "a\n[b", "k", "v"},
    };
    const std::string text = "[a]\nk=1\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TZORIniFile ini(text);
        EXPECT_FALSE(ini.SetValue(c.section, c.key, c.value));
        // The text must be untouched, so the check has to come before any line or section header
        // is added.
        EXPECT_EQ(ini.SaveToText(), text);
    }
    // Static, so a value can be checked without a store. Tabs, quotes and non-ASCII letters pass;
    // a line break does not.
    EXPECT_FALSE(TZORIniFile::IsStorableValue("a\nb"));
    EXPECT_TRUE(TZORIniFile::IsStorableValue("a\tb \"c\" é"));
}

} // namespace
