// The shared careful file operations and number texts: what a caller relies on when a step
// fails (the old file byte for byte, no temporary file left, the failing step's errno), the
// modes kept and given, folder creation and the write probe on folders that cannot take a
// file, the regular-file test and the trailing-slash rule, and the one-decimal format under
// the Brazilian and the C locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "uFileSizeLimit.h"
#include "uTestFiles.h"
#include "uZORFiles.h"
#include "uZORLocale.h"

namespace fs = std::filesystem;

namespace {

// Each file test builds a small tree in a scratch folder, makes one or more calls, then compares
// the return value, errno and what is left on disk with a table row or a snapshot. The scratch
// folder is rebuilt between rows where a row needs a clean start, so rows do not depend on each
// other. The number tests instead steer the locale through environment variables, which belong to
// the whole process, so a fixture member saves them before the test and puts them back when it is
// destroyed.
constexpr char kBrazil[] = "pt_BR.UTF-8";

// The temporary stream is destroyed at the end of its statement, so the bytes are flushed and the
// file closed before the mode is set. The explicit chmod makes Mode exact whatever the umask is. A
// failed assertion here returns from this helper, not from the calling test.
void WriteFile(const std::string& Path, const std::string& Bytes, mode_t Mode = 0644)
{
    std::ofstream(Path, std::ios::binary) << Bytes;
    ASSERT_EQ(chmod(Path.c_str(), Mode), 0) << Path;
}

// Uses lstat, so a link reports its own type instead of its target's. The full mode comes back,
// type bits included, and 0 stands for a path that cannot be examined; S_ISREG is false for 0.
mode_t ModeOf(const std::string& Path)
{
    struct stat st {};
    return lstat(Path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Lists names directly inside Folder, hidden ones included, so a leftover temporary file shows up
// even if its name starts with a dot. Directory iteration has no defined order, hence the sort
// before callers compare with a fixed list.
std::vector<std::string> Entries(const std::string& Folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every entry below Folder with its type, mode and content (a link by its target): two equal
// snapshots mean nothing was created, removed or changed, temporary files included.
std::map<std::string, std::string> Snapshot(const std::string& Folder)
{
    std::map<std::string, std::string> tree;
    // The iterator does not descend through links to folders, so a link stays a single entry.
    for (const auto& e : fs::recursive_directory_iterator(Folder)) {
        const std::string path = e.path().string();
        // The mode is written in decimal with its type bits: a regular file of mode 0644 holding
        // "abc" gives "33188:abc".
        std::string what = std::to_string(ModeOf(path)) + ":";
        // Links must be tested first, because is_regular_file follows them and would record the
        // target's content instead. Folders and other types contribute their mode alone.
        if (e.is_symlink())
            what += fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            what += ReadFileBytes(path);
        // The key is the path with the Folder prefix cut off, so it starts with a slash, as in
        // "/comum". Folder itself has no entry.
        tree[path.substr(Folder.size())] = what;
    }
    return tree;
}

// A fresh folder below the test's build folder with a known umask, both undone afterwards.
class SharedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With 022 in force a plain create with mode 0666 would end as 0644, which is how the
        // exact-mode case can tell a masked mode from a given one.
        FOldUmask = umask(022);
        std::string folder = std::string(ZOR_TEST_BINDIR) + "/scratch-XXXXXX";
        // mkdtemp replaces the X characters inside the string's own buffer. Root is assigned after
        // the check, so if creation fails it stays empty and TearDown has no folder to delete.
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        Root = folder;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The overload taking an error code does not throw on a file system error, so the umask is
        // still restored when something cannot be removed.
        fs::remove_all(Root, ec);
        umask(FOldUmask);
    }
    // Joins the text without normalising it, so trailing slashes in a case reach the function
    // under test unchanged.
    std::string At(const std::string& Relative) const { return Root + "/" + Relative; }

    std::string Root;

private:
    mode_t FOldUmask = 022;
};

// An existing file's mode wins over NewFileMode, which applies when the file is new: old 0644 with
// 0600 requested stays 0644. The large case is 3 MiB plus "fim", 3145731 bytes, and its distinct
// tail would reveal a truncated write.
TEST_F(SharedFiles, AtomicWriteCreatesOrReplacesTheFile)
{
    struct TCase {
        const char* Name;
        const char* Folder; // below the scratch folder, made first
        std::optional<std::string> Old;
        mode_t OldMode;
        std::string Content;
        mode_t NewFileMode;
        mode_t Expected;
    };
    const TCase cases[] = {
        {"new file", "novo", std::nullopt, 0, "[Geral]\nIniciarComWindows=1\n", 0644, 0644},
        {"new file mode is exact, not masked", "exato", std::nullopt, 0, "x", 0666, 0666},
        {"replace keeps 0640", "mantem", "old contents", 0640, "new", 0644, 0640},
        {"replace keeps 0600, empty content", "vazio", std::string("\0\xff", 2), 0600, "", 0644, 0600},
        {"folder with spaces", "pasta com espaços/sub pasta", "antigo", 0644, "REC1", 0600, 0644},
        {"content beyond one write", "grande", std::nullopt, 0, std::string(3 << 20, 'g') + "fim", 0600, 0600},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = At(c.Folder);
        fs::create_directories(folder);
        const std::string path = folder + "/configuracao.ini";
        if (c.Old)
            WriteFile(path, *c.Old, c.OldMode);

        ASSERT_TRUE(ZORWriteFileAtomically(path, c.Content, c.NewFileMode)) << strerror(errno);
        EXPECT_EQ(ReadFileBytes(path), c.Content);
        EXPECT_TRUE(S_ISREG(ModeOf(path)));
        // The mask removes the type bits but keeps the set-id and sticky bits, so an unexpected
        // one of those fails the comparison too.
        EXPECT_EQ(ModeOf(path) & 07777, c.Expected);
        EXPECT_EQ(Entries(folder), std::vector<std::string>{"configuracao.ini"}); // no temporary file
    }
}

TEST_F(SharedFiles, AtomicWriteReplacesALinkInsteadOfWritingThroughIt)
{
    WriteFile(At("alvo.ini"), "alvo", 0600);
    // The relative target is resolved from the link's own folder, so it names the alvo.ini written
    // above. That file has mode 0600 while 0644 is requested, which shows whose mode the result
    // took.
    ASSERT_EQ(symlink("alvo.ini", At("configuracao.ini").c_str()), 0);

    ASSERT_TRUE(ZORWriteFileAtomically(At("configuracao.ini"), "novo", 0644));
    EXPECT_TRUE(S_ISREG(ModeOf(At("configuracao.ini"))));
    EXPECT_EQ(ModeOf(At("configuracao.ini")) & 07777, 0644u); // the link's target's mode is not taken
    EXPECT_EQ(ReadFileBytes(At("configuracao.ini")), "novo");
    EXPECT_EQ(ReadFileBytes(At("alvo.ini")), "alvo");
    EXPECT_EQ(Entries(Root), (std::vector<std::string>{"alvo.ini", "configuracao.ini"}));
}

TEST_F(SharedFiles, AtomicWriteThatFailsLeavesEverythingAsItWas)
{
    struct TCase {
        const char* Name;
        // A plain function pointer is enough because the setup lambdas capture nothing; each
        // receives the scratch folder as its argument.
        std::string (*Setup)(const std::string& Root); // returns the path to write
        int64_t SizeLimit;                             // 0: none
        int Errno;
    };
    const TCase cases[] = {
        {"folder is a path below a regular file",
         [](const std::string& Root) {
             WriteFile(Root + "/comum", "regular file", 0644);
             return Root + "/comum/configuracao.ini";
         },
         0, ENOTDIR},
        {"path is a folder",
         [](const std::string& Root) {
             fs::create_directory(Root + "/configuracao.ini");
             WriteFile(Root + "/configuracao.ini/dentro", "inside", 0644);
             return Root + "/configuracao.ini";
         },
         0, EISDIR},
        {"folder missing",
         [](const std::string& Root) { return Root + "/falta/configuracao.ini"; }, 0, ENOENT},
        {"write fails, old file stays byte for byte",
         [](const std::string& Root) {
             WriteFile(Root + "/configuracao.ini", std::string("antigo\0\x01\xfe", 9), 0640);
             return Root + "/configuracao.ini";
         },
         16, EFBIG},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Root);
        fs::create_directory(Root);
        const std::string path = c.Setup(Root);
        // Taken after Setup has built the scene and before the call, so any difference later comes
        // from the write itself.
        const auto before = Snapshot(Root);

        // Cleared so that a value left by the setup cannot pass for the error of the call.
        errno = 0;
        bool ok = true;
        {
            // The limit lives in this inner block and is destroyed before the snapshot is taken.
            // With 16 bytes allowed, the 9-byte old file fits but the 1000 new bytes do not, so
            // the failure comes part way through writing.
            std::optional<TFileSizeLimit> limit;
            if (c.SizeLimit > 0) {
                limit.emplace(c.SizeLimit);
                ASSERT_TRUE(limit->Set());
            }
            ok = ZORWriteFileAtomically(path, std::string(1000, 'n'), 0644);
        }
        const int err = errno;
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, c.Errno) << strerror(err);
        EXPECT_EQ(Snapshot(Root), before);
    }
}

TEST_F(SharedFiles, CopyAndRenameGivesTheModeAndLeavesNoTemporaryFile)
{
    // The literal is split after \x7f because a hex escape takes in all following hex digits, and
    // the E would become part of it. The length of 9 is one byte plus the eight of "ELF copy".
    WriteFile(At("fonte"), std::string("\x7f" "ELF copy", 9), 0644);
    WriteFile(At("destino"), "old program", 0600);
    // Source 0644, old destination 0600 and requested 0700 all differ, so the mode checked below
    // can come from the argument alone.
    ASSERT_TRUE(ZORReplaceWithCopy(At("fonte"), At("destino"), 0700));
    EXPECT_EQ(ReadFileBytes(At("destino")), ReadFileBytes(At("fonte")));
    EXPECT_EQ(ModeOf(At("destino")) & 07777, 0700u);
    EXPECT_EQ(Entries(Root), (std::vector<std::string>{"destino", "fonte"}));

    // Taken after the successful replacement: the two failing calls must keep the new program and
    // its 0700 mode, not just avoid leaving files behind.
    const auto before = Snapshot(Root);
    errno = 0;
    EXPECT_FALSE(ZORReplaceWithCopy(At("ausente"), At("destino"), 0700));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(ZORReplaceWithCopy(At("fonte"), At("fonte/destino"), 0700));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(Snapshot(Root), before);
}

TEST_F(SharedFiles, IsRegularFile)
{
    WriteFile(At("comum"), "regular file");
    fs::create_directory(At("pasta"));
    ASSERT_EQ(symlink("comum", At("link-comum").c_str()), 0);
    ASSERT_EQ(symlink("pasta", At("link-pasta").c_str()), 0);
    ASSERT_EQ(symlink("falta", At("link-solto").c_str()), 0);
    // A FIFO without a writer blocks an ordinary open for reading, so a check that opened the path
    // instead of examining it would hang here.
    ASSERT_EQ(mkfifo(At("fila").c_str(), 0600), 0);
    const struct {
        std::string Path;
        bool Expected;
    } cases[] = {
        {At("comum"), true},
        {At("link-comum"), true}, // a link counts by what it names
        {At("pasta"), false},
        {At("link-pasta"), false},
        {At("link-solto"), false},
        {At("fila"), false},
        {"/dev/null", false},
        {At("falta"), false},
        {At("comum/sub"), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZORIsRegularFile(c.Path), c.Expected) << c.Path;
}

// Needs no scratch folder, as the test creates none of these paths. A path made of slashes alone
// must keep one, since an empty result would no longer name the root.
TEST(SharedPaths, WithoutTrailingSlashes)
{
    const struct {
        const char* Path;
        const char* Expected;
    } cases[] = {
        {"/opt/ZORVigil/", "/opt/ZORVigil"},
        {"/opt/ZORVigil///", "/opt/ZORVigil"},
        {"/opt/ZORVigil", "/opt/ZORVigil"},
        {"pasta/", "pasta"},
        {"/", "/"},
        {"///", "/"},
        {"", ""},
        {"/a//b/", "/a//b"}, // only the end is touched
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZORWithoutTrailingSlashes(c.Path), c.Expected) << c.Path;
}

// An existing folder counts as success, while a regular file at the path or above it is a failure.
// On failure the snapshot must match, so no part of the requested chain may be left behind.
TEST_F(SharedFiles, ForceDirectories)
{
    struct TCase {
        const char* Name;
        const char* Folder;  // below the scratch folder; nullptr: the empty name itself
        const char* Existing; // made first
        bool Expected;
    };
    const TCase cases[] = {
        {"nested", "a/b/c", nullptr, true},
        {"already there", "existente", "existente", true},
        {"trailing slashes", "x/y//", nullptr, true},
        {"names with spaces", "pasta com espaços/REC 2", nullptr, true},
        {"below a regular file", "comum/sub/pasta", nullptr, false},
        {"a regular file itself", "comum", nullptr, false},
        {"empty name", nullptr, nullptr, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Root);
        fs::create_directory(Root);
        WriteFile(At("comum"), "regular file");
        if (c.Existing)
            fs::create_directory(At(c.Existing));
        const auto before = Snapshot(Root);
        // The empty name has to bypass At, which would turn it into the scratch folder with a
        // trailing slash, a folder that exists and would be accepted.
        const std::string folder = c.Folder ? At(c.Folder) : std::string();

        EXPECT_EQ(ZORForceDirectories(folder), c.Expected);
        if (c.Expected)
            EXPECT_TRUE(fs::is_directory(folder));
        else
            EXPECT_EQ(Snapshot(Root), before);
    }
}

TEST_F(SharedFiles, ProbeFolderWritable)
{
    struct TCase {
        const char* Name;
        const char* Folder; // below the scratch folder
        bool Expected;
        int Err;
    };
    const TCase cases[] = {
        {"writable folder", "gravacoes", true, 0},
        {"trailing slash", "gravacoes/", true, 0},
        {"below a regular file", "comum/sub", false, ENOTDIR},
        {"missing folder", "falta", false, ENOENT},
        // A link in the probe's place is not followed, so nothing elsewhere is truncated.
        {"probe name taken by a link", "com-link", false, ELOOP},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Root);
        fs::create_directory(Root);
        fs::create_directory(At("gravacoes"));
        fs::create_directory(At("com-link"));
        WriteFile(At("comum"), "regular file");
        WriteFile(At("alvo"), "must stay");
        // The link resolves from inside com-link to the alvo file written above. Because that
        // target exists, following the link would open it successfully, and the snapshot would
        // expose any change to its content.
        ASSERT_EQ(symlink("../alvo", At("com-link/.zor_perm_check.tmp").c_str()), 0);
        const auto before = Snapshot(Root);

        // Starts at a value no case expects, so a success that leaves err unset fails the
        // comparison with 0.
        int err = -1;
        EXPECT_EQ(ZORProbeFolderWritable(At(c.Folder), ".zor_perm_check.tmp", err), c.Expected);
        EXPECT_EQ(err, c.Err) << strerror(err);
        EXPECT_EQ(Snapshot(Root), before); // the probe is gone, nothing else touched
    }
}

// Sets LC_ALL, LC_NUMERIC and LANG (nullptr: unset) and restores them afterwards.
class TNumericEnvironment {
public:
    TNumericEnvironment()
    {
        for (const char* name : kNames) {
            // The value is copied into a string at once, because the pointer from getenv may stop
            // being valid when the variable is changed later.
            const char* value = std::getenv(name);
            FSaved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~TNumericEnvironment()
    {
        for (size_t i = 0; i < FSaved.size(); ++i)
            Put(kNames[i], FSaved[i] ? FSaved[i]->c_str() : nullptr);
    }
    // A copy would restore the environment a second time from its own destructor, possibly over
    // values set in between.
    TNumericEnvironment(const TNumericEnvironment&) = delete;
    TNumericEnvironment& operator=(const TNumericEnvironment&) = delete;

    void Set(const char* All, const char* Numeric, const char* Lang)
    {
        Put("LC_ALL", All);
        Put("LC_NUMERIC", Numeric);
        Put("LANG", Lang);
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
    // A null Value removes the variable while an empty string sets it to empty. The separator
    // cases need both states.
    static void Put(const char* Name, const char* Value)
    {
        if (Value)
            setenv(Name, Value, 1);
        else
            unsetenv(Name);
    }
    // Parallel to kNames: entry i holds the old value of name i, with no value meaning it was
    // unset.
    std::vector<std::optional<std::string>> FSaved;
};

class NumberTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loads the locale just to prove it is installed, then frees it; the process and thread
        // locales are untouched. Without it the comma cases could fail for a reason unrelated to
        // the code under test.
        const locale_t brazil = newlocale(LC_NUMERIC_MASK, kBrazil, static_cast<locale_t>(0));
        ASSERT_NE(brazil, static_cast<locale_t>(0)) << kBrazil << " is not installed (scripts/install-deps.sh)";
        freelocale(brazil);
    }
    // Built with the fixture before SetUp and destroyed after TearDown, so the variables are
    // restored even when an assertion ends a test early.
    TNumericEnvironment Env;
};

// The order of precedence is LC_ALL, LC_NUMERIC, LANG. The last case shows that a set but unknown
// locale still ends the search: the result is a point, although LANG would have given a comma.
TEST_F(NumberTexts, SeparatorComesFromTheFirstSetVariable)
{
    struct TCase {
        const char* All;
        const char* Numeric;
        const char* Lang;
        const char* Expected;
    };
    const TCase cases[] = {
        {nullptr, nullptr, nullptr, "."},
        {nullptr, kBrazil, nullptr, ","},
        {nullptr, nullptr, kBrazil, ","},
        {nullptr, "C", kBrazil, "."},
        {"C", kBrazil, nullptr, "."},
        {kBrazil, "C", "C", ","},
        {"", kBrazil, nullptr, ","}, // an empty variable counts as unset
        {nullptr, "xx_XX.inexistente", kBrazil, "."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.All ? c.All : "-") + " " + (c.Numeric ? c.Numeric : "-") + " " +
                     (c.Lang ? c.Lang : "-"));
        Env.Set(c.All, c.Numeric, c.Lang);
        EXPECT_EQ(ZOREnvironmentDecimalSeparator(), c.Expected);
    }
}

TEST_F(NumberTexts, OneDecimalUnderTheBrazilianAndTheCLocale)
{
    struct TCase {
        double Value;
        const char* Brazil;
        const char* C;
    };
    const TCase cases[] = {
        {0, "0,0", "0.0"},
        {1.25, "1,3", "1.3"},       // a half goes up, as read
        {0.15, "0,2", "0.2"},       // though the double lies just below 0.15
        {-12.3, "-12,3", "-12.3"},
        {-0.04, "0,0", "0.0"},      // no negative zero
        {-0.05, "-0,1", "-0.1"},
        {1234.56, "1234,6", "1234.6"},
        {2.0, "2,0", "2.0"},
        {-96.0, "-96,0", "-96.0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value);
        Env.Set(nullptr, kBrazil, nullptr);
        EXPECT_EQ(ZORFormatOneDecimal(c.Value), c.Brazil);
        Env.Set(nullptr, "C", nullptr);
        EXPECT_EQ(ZORFormatOneDecimal(c.Value), c.C);
    }
}

TEST_F(NumberTexts, OneDecimalIgnoresTheProcessLocaleAndLeavesItAlone)
{
    // The window's toolkit sets the process locale to the user's; the text must not come
    // out with two separators or the wrong one, and the thread's locale must survive.
    ASSERT_NE(setlocale(LC_NUMERIC, kBrazil), nullptr);
    // Process locale and environment now disagree: a bare printf conversion would yield "-12,3",
    // so the point expected next must come from the environment.
    Env.Set(nullptr, "C", nullptr);
    EXPECT_EQ(ZORFormatOneDecimal(-12.3), "-12.3");
    Env.Set(nullptr, kBrazil, nullptr);
    EXPECT_EQ(ZORFormatOneDecimal(-12.3), "-12,3");
    char text[16];
    // A direct conversion shows which locale is in force for this thread: the comma proves the
    // formatting calls left the Brazilian setting in place.
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1,5");
    // The process locale is global and not covered by Env, so it is set back by hand for the tests
    // that run later.
    setlocale(LC_NUMERIC, "C");
}

} // namespace
