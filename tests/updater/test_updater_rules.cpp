// The updater's pure rules: options, process ids, entry names, never-installed files.
#include <gtest/gtest.h>

#include "uPackageNames.h"
#include "uUpdaterOptions.h"

namespace {

TEST(UpdaterOptions, FirstMatchInAnyCaseAndNothingAfterTheLast)
{
    // The lookups below ignore case, so "--pid" finds "--PID", and of the two package options the
    // first wins: a.zip, not b.zip. "--exe" stands last with no value and reads as empty, just
    // like the absent "--installdir", so a caller cannot tell the two apart.
    const std::vector<std::string> args = {"--PID", "12", "--package", "a.zip", "--Package", "b.zip", "--exe"};
    EXPECT_EQ(ReadOption(args, "--pid"), "12");
    EXPECT_EQ(ReadOption(args, "--package"), "a.zip");
    EXPECT_EQ(ReadOption(args, "--exe"), "");
    EXPECT_EQ(ReadOption(args, "--installdir"), "");
    EXPECT_EQ(ReadOption({}, "--pid"), "");
    // A value that looks like an option is still the value.
    EXPECT_EQ(ReadOption({"--exe", "--pid", "7"}, "--pid"), "7");
    // Names and values are not paired off: the same "--pid" is the value here and the option name
    // in the check above.
    EXPECT_EQ(ReadOption({"--exe", "--pid", "7"}, "--exe"), "--pid");
}

TEST(UpdaterOptions, ProcessIdIsDecimalOrZero)
{
    // Zero covers whatever is not wholly decimal digits: "12abc" gives 0, not its prefix 12, and a
    // sign or leading space is refused too. 2147483647 is the largest 32-bit pid_t and passes;
    // 99999999999 does not fit and gives 0 instead of wrapping.
    const std::pair<const char*, pid_t> cases[] = {
        {"1234", 1234}, {"0", 0},  {"", 0},   {"abc", 0},         {"12abc", 0},
        {"-1", 0},      {"+5", 0}, {" 5", 0}, {"99999999999", 0}, {"2147483647", 2147483647},
    };
    for (const auto& [text, pid] : cases)
        EXPECT_EQ(ParseProcessId(text), pid) << text;
}

TEST(PackageNames, ValidAndInvalidEntryNames)
{
    // ".." is refused only as a whole component, so "a..b/c.." passes while "a/.." fails even
    // though it stays inside the folder. Backslashes separate like slashes. The name with a zero
    // byte needs its explicit length 3, or it would end at "a".
    const std::pair<std::string, bool> cases[] = {
        {"ZORVigil", true},
        {"Bibliotecas/libbass.so", true},
        {"Bibliotecas\\libbass.so", true},
        {"Docs/", true},
        {"a..b/c..", true},
        {"./x.so", true},
        {"Documentação/leia-me.txt", true},
        {"", false},
        {"../x.dll", false},
        {"\\x.dll", false},
        {"/x.dll", false},
        {"C:x.dll", false},
        {"a/../../x.dll", false},
        {"a/..", false},
        {"..", false},
        {"a\\..\\b", false},
        {"./", false},
        {"a\nb", false},
        {"a\tb", false},
        {std::string("a\0b", 3), false},
        {"a\x7f", false},
        {"a\xc2\x85z", false}, // U+0085, a C1 control
        {"caf\xe9", false},    // not UTF-8
    };
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(IsValidEntryName(name), valid) << name;
}

TEST(PackageNames, CanonicalPathsMakeDuplicatesVisible)
{
    // The trailing slash is dropped here, so whether an entry is a folder has to be asked of the
    // stored name.
    EXPECT_EQ(CanonicalEntryPath("a/b"), "a/b");
    EXPECT_EQ(CanonicalEntryPath("a\\b"), "a/b");
    EXPECT_EQ(CanonicalEntryPath("a//./b/"), "a/b");
    EXPECT_EQ(CanonicalEntryPath("./x"), "x");
    EXPECT_TRUE(IsFolderEntryName("Docs/"));
    EXPECT_TRUE(IsFolderEntryName("Docs\\"));
    EXPECT_FALSE(IsFolderEntryName("Docs"));
}

TEST(PackageNames, FilesNeverInstalled)
{
    // The two text files match only at the top of the folder, while .mp3 files and the updater
    // itself match at any depth.
    const std::pair<const char*, bool> cases[] = {
        {"configuracao.ini", true},  {"CONFIGURACAO.INI", true},   {"historico.txt", true},
        {"Historico.TXT", true},     {"Docs/configuracao.ini", false}, {"Docs/historico.txt", false},
        {"x.mp3", true},             {"Gravacoes/REC1/a.MP3", true},  {"a.mp3.bak", false},
        {"ZORUpdater", true},        {"tools/zorupdater", true},   {"tools\\ZORUPDATER", true},
        {"ZORUpdater.so", false},    {"ZORVigil", false},          {"configuracao.ini.new", false},
    };
    for (const auto& [path, never] : cases)
        EXPECT_EQ(IsNeverInstalled(path), never) << path;
}

} // namespace
