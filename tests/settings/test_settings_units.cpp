// The settings and retention rules without a window: the retention field's text, the
// confirmation before a retention can delete, the folder conflicts that include disabled
// recorders with a retention, the retention jobs and their guarded run, and "Abrir pasta".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

#include "uConfigManager.h"
#include "uRecorderFolders.h"
#include "uRetentionRun.h"
#include "uScratchFolder.h"
#include "uScriptedDialogs.h"
#include "uSettingsSave.h"

namespace fs = std::filesystem;

namespace {

// The %d takes the recorder number through For. Blank text in a required field gets this message,
// while a typed zero gets kZeroRequired, so the user can tell the two cases apart.
constexpr char kEmptyRequired[] =
    "REC %d: coloque 1 dia ou mais para manter as gravações (não pode ficar vazio ou zero).";
// Given for text that does not parse as one whole number, and for a number too large for 32 bits.
constexpr char kNotANumber[] = "REC %d: informe um número válido de dias (1 a 3650).";
// Given only for text that did parse: -1 and 3651 land here, while 0 has its own message or is
// accepted.
constexpr char kOutOfRange[] = "REC %d: informe um valor entre 1 e 3650 dias.";
constexpr char kZeroRequired[] = "REC %d: coloque 1 dia ou mais para manter as gravações (não pode ser zero).";

// Builds the expected message for REC N. A null format gives an empty string, which is how
// RetentionTextError reports an accepted text, so accepted and refused cases go through the same
// comparison.
std::string For(const char* Format, int N)
{
    if (Format == nullptr)
        return {};
    // The longest format is under 100 bytes even with its two-byte accented letters, so snprintf
    // does not cut the expected text.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, Format, N);
    return buffer;
}

// Builds on the default configuration and replaces just folder, days and enabled state per slot.
// Index i is REC i+1: Days[1] is the retention of REC 2.
TZORAppConfig ConfigWith(const std::array<std::string, 3>& Folders, const std::array<int32_t, 3>& Days,
                         const std::array<bool, 3>& Enabled)
{
    TZORAppConfig c = DefaultAppConfig("/tmp/zor-unused");
    for (size_t i = 0; i < 3; ++i) {
        c.Slots[i].OutputFolder = Folders[i];
        c.Slots[i].RetentionDays = Days[i];
        // REC 1 is enabled whatever Enabled[0] says, so a case cannot build a configuration with
        // it switched off.
        c.Slots[i].Enabled = i == 0 || Enabled[i];
    }
    return c;
}

} // namespace

// Required matters for blank and zero texts, which are refused only when it is set. Malformed and
// out-of-range texts are refused either way.
TEST(RetentionText, Classification)
{
    struct TCase {
        const char* Text;
        bool Required;
        const char* Expected; // null: accepted
    };
    // The rows pin the borders between messages. "1.5" must not be read as 1, nor "5 dias" as 5.
    // 2147483647 still fits 32 bits, so it fails on range, while 99999999999 does not fit and
    // counts as no number. "-0" has the value zero and gets the zero message, not the range one.
    const TCase cases[] = {
        {"", true, kEmptyRequired},
        {"   ", true, kEmptyRequired},
        {"", false, nullptr},
        {" \t ", false, nullptr},
        {"abc", false, kNotANumber},
        {"abc", true, kNotANumber},
        {"1.5", true, kNotANumber},
        {"1,5", false, kNotANumber},
        {"5 dias", true, kNotANumber},
        {"0x10", true, kNotANumber},
        {"+-5", true, kNotANumber},
        {"--5", true, kNotANumber},
        {"-", true, kNotANumber},
        {"+", false, kNotANumber},
        {"99999999999", true, kNotANumber}, // beyond 32 bits
        {"-1", false, kOutOfRange},
        {"-1", true, kOutOfRange},
        {"3651", false, kOutOfRange},
        {"2147483647", true, kOutOfRange},
        {"0", true, kZeroRequired},
        {"000", true, kZeroRequired},
        {"-0", true, kZeroRequired},
        {"0", false, nullptr},
        {"1", true, nullptr},
        {" 30 ", true, nullptr},
        {"+7", true, nullptr},
        {"3650", true, nullptr},
        {"007", false, nullptr},
    };
    // Two recorder numbers show that the number in the message comes from the argument.
    for (const int n : {1, 3}) {
        for (const TCase& c : cases)
            EXPECT_EQ(RetentionTextError(n, c.Text, c.Required), For(c.Expected, n))
                << "\"" << c.Text << "\" required " << c.Required << " REC " << n;
    }
}

TEST(RetentionText, FirstFailingRecorderWins)
{
    struct TCase {
        std::array<std::string, 3> Texts;
        std::array<bool, 3> Enabled;
        // Zero-based index of the failing recorder, -1 when all pass; the message is one-based, so
        // slot 1 goes with "REC 2".
        int32_t Slot;
        std::string Error;
    };
    // In the row "30", "0", "abc" the zero of unticked REC 2 is allowed, so the search goes on and
    // stops at slot 2: "abc" is refused although REC 3 is unticked too. In the next row REC 2 and
    // REC 3 both fail and the lower slot is reported.
    const TCase cases[] = {
        {{"30", "", ""}, {true, false, false}, -1, ""},
        // REC 1 is required even when its box reads unticked.
        {{"", "", ""}, {false, false, false}, 0, For(kEmptyRequired, 1)},
        {{"30", "", "7"}, {true, true, false}, 1, For(kEmptyRequired, 2)},
        {{"30", "0", "abc"}, {true, false, false}, 2, For(kNotANumber, 3)},
        {{"30", "abc", "abc"}, {true, false, false}, 1, For(kNotANumber, 2)},
        {{"30", "0", "0"}, {true, true, false}, 1, For(kZeroRequired, 2)},
    };
    for (const TCase& c : cases) {
        // Starting values that no case expects: a success must overwrite them with -1 and an empty
        // text, not leave them alone.
        int32_t slot = 99;
        std::string error = "old";
        EXPECT_EQ(ValidateRetentionInputs(c.Texts, c.Enabled, slot, error), c.Slot < 0);
        EXPECT_EQ(slot, c.Slot);
        EXPECT_EQ(error, c.Error);
    }
}

TEST(RetentionConfirmation, WhatCanDeleteIsListed)
{
    TZORScratchFolder t;
    const std::string a = t.Sub("a"), b = t.Sub("b"), c = t.Sub("c");
    // One block of the expected text. It ends with a blank line, so the blocks of several
    // recorders are simply joined.
    const auto line = [](int N, int Days, const std::string& Folder) {
        return "REC " + std::to_string(N) + ": gravações com mais de " + std::to_string(Days) +
               " dias serão apagadas da pasta:\r\n" + Folder + "\r\n\r\n";
    };
    // The saved state each new configuration is compared with: 30 days, no retention, 10 days.
    const TZORAppConfig old = ConfigWith({a, b, c}, {30, 0, 10}, {true, false, true});

    // Lowered REC 1 and a first retention for disabled REC 2: both, in order.
    EXPECT_EQ(RetentionConfirmationText(ConfigWith({a, b, c}, {7, 60, 10}, {true, false, true}), old),
              line(1, 7, a) + line(2, 60, b));
    // Raised or unchanged, or switched off: nothing to ask.
    EXPECT_EQ(RetentionConfirmationText(ConfigWith({a, b, c}, {60, 0, 10}, {true, false, true}), old), "");
    // Going from 10 to 0 is numerically lower but means no retention, so a plain "less than" test
    // would ask wrongly here.
    EXPECT_EQ(RetentionConfirmationText(ConfigWith({a, b, c}, {30, 0, 0}, {true, false, true}), old), "");
    // Same days in another folder: that folder's old recordings go, so it is asked.
    EXPECT_EQ(RetentionConfirmationText(ConfigWith({a, b, t.Sub("d")}, {30, 0, 10}, {true, false, true}), old),
              line(3, 10, t.Sub("d")));
    // Another spelling of the same folder asks nothing.
    EXPECT_EQ(RetentionConfirmationText(ConfigWith({a + "/", b, c}, {30, 0, 10}, {true, false, true}), old), "");
    // A folder change without retention deletes nothing.
    EXPECT_EQ(RetentionConfirmationText(ConfigWith({a, t.Sub("e"), c}, {30, 0, 10}, {true, false, true}), old),
              "");
}

// The Included mask decides which recorders are compared, not their enabled state: the
// configuration below enables only REC 1 in every case.
TEST(FolderConflicts, DisabledRecorderWithRetentionIsIncluded)
{
    TZORScratchFolder t;
    const std::string a = t.Sub("a"), b = t.Sub("b");
    fs::create_directories(a);
    // The link gives the same folder a second, textually different path, so comparing the strings
    // alone would miss the conflict.
    fs::create_directory_symlink(a, t.Sub("link"));
    const std::string conflict21 =
        "Conflito de pastas: a pasta selecionada para REC 2 já está sendo utilizada pelo REC 1.";
    struct TCase {
        std::array<bool, 3> Included;
        std::array<std::string, 3> Folders;
        std::string Error;
    };
    // A shared folder counts only between two included recorders. In the fourth row REC 2 uses REC
    // 1's folder but is left out, so there is no error; in the fifth REC 3 shares with the
    // excluded REC 2.
    const TCase cases[] = {
        {{true, true, false}, {a, a, b}, conflict21},
        {{true, true, false}, {a, t.Sub("link"), b}, conflict21},
        {{true, true, false}, {a, a + "/./", b}, conflict21},
        {{true, false, true}, {a, a, b}, ""},
        {{true, false, true}, {a, b, b}, ""},
        {{false, true, true}, {a, b, b},
         "Conflito de pastas: a pasta selecionada para REC 3 já está sendo utilizada pelo REC 2."},
    };
    for (const TCase& c : cases) {
        std::string e = "old";
        const TZORAppConfig config = ConfigWith(c.Folders, {30, 1, 1}, {true, false, false});
        EXPECT_EQ(ValidateFolderConflicts(config, c.Included, e), c.Error.empty());
        EXPECT_EQ(e, c.Error);
    }
}

TEST(RetentionJobs, OnePerRecorderWithRetentionAndFolder)
{
    const TZORAppConfig c = ConfigWith({"/r1", "  ", " /r3 "}, {30, 5, 2}, {true, true, false});
    // REC 2's blank folder gives no job; disabled REC 3 keeps its untrimmed folder.
    EXPECT_EQ(RetentionJobsFor(c), (std::vector<TRetJob>{{1, "/r1", 30}, {3, " /r3 ", 2}}));
    // Zero and negative days both mean no retention, even for enabled recorders with a folder.
    EXPECT_TRUE(RetentionJobsFor(ConfigWith({"/r1", "/r2", "/r3"}, {0, 0, -1}, {true, true, true})).empty());
}

namespace {

// Fails REC 2's folder with an exception, reports a deletion for the others.
bool FailingSecond(const std::string& Folder, int32_t, TRetentionResult& Result, TLocalDateTime,
                   const std::atomic<bool>*, const TRetentionKeepFn&)
{
    // Takes the place of the real cleaner and picks its outcome by folder name, so no file is
    // touched.
    if (Folder == "/two")
        throw std::runtime_error("disco removido");
    // Success with the result left untouched: a run that found nothing to delete.
    if (Folder == "/nothing")
        return true;
    Result.DeletedCount = 1;
    Result.FreedBytes = 1048576;
    Result.OldestDeleted = Result.NewestDeleted = "2024-03-01_10-00-00.mp3";
    return true;
}

bool ThrowsAnything(const std::string&, int32_t, TRetentionResult&, TLocalDateTime, const std::atomic<bool>*,
                    const TRetentionKeepFn&)
{
    // An int is not a std::exception, so only a catch-all handler can stop it, and there is no
    // what() text to log.
    throw 42;
}

} // namespace

// Four jobs give three lines: "/two" throws but "/three" still runs after it, and "/nothing"
// deletes nothing and adds no line.
TEST(RetentionJobs, EachJobIsGuarded)
{
    const std::vector<TRetJob> jobs{{1, "/one", 30}, {2, "/two", 7}, {3, "/three", 1}, {3, "/nothing", 1}};
    // The same values FailingSecond reports, so the expected lines come from the real formatter.
    TRetentionResult r;
    r.DeletedCount = 1;
    r.FreedBytes = 1048576;
    r.OldestDeleted = r.NewestDeleted = "2024-03-01_10-00-00.mp3";
    EXPECT_EQ(RunRetentionJobs(jobs, nullptr, FailingSecond),
              (std::vector<std::string>{FormatRetentionLine(1, 30, r),
                                        "REC 2: erro na limpeza por retenção - disco removido",
                                        FormatRetentionLine(3, 1, r)}));
    EXPECT_EQ(RunRetentionJobs({{2, "/x", 3}}, nullptr, ThrowsAnything),
              (std::vector<std::string>{"REC 2: erro na limpeza por retenção - erro inesperado"}));
    // With the stop set beforehand not even the error line of "/two" appears.
    const std::atomic<bool> stop{true};
    EXPECT_TRUE(RunRetentionJobs(jobs, &stop, FailingSecond).empty());
}

TEST(OpenRecorderFolder, SavedFolderCreatedAndOpened)
{
    TZORScratchFolder t;
    // The spaces around the folder must be trimmed before it is made, and two missing levels have
    // to be created.
    TZORAppConfig c = ConfigWith({"  " + t.Sub("gone/deeper") + " ", "", t.Sub("b")}, {30, 0, 0},
                                 {true, false, false});
    TScriptedDialogs d;
    OpenRecorderFolder(c, 0, d);
    EXPECT_TRUE(fs::is_directory(t.Sub("gone/deeper")));
    OpenRecorderFolder(c, 1, d); // empty: nothing
    // Valid slots are 0 to 2, so 3 and -1 are the nearest indexes outside. The list checked below
    // holds two folders, which shows that these calls and the empty one opened nothing.
    OpenRecorderFolder(c, 3, d); // no such recorder
    OpenRecorderFolder(c, -1, d);
    OpenRecorderFolder(c, 2, d);
    EXPECT_EQ(d.OpenedFolders, (std::vector<std::string>{t.Sub("gone/deeper"), t.Sub("b")}));
    // A folder below a regular file cannot be made; it is still handed over.
    std::ofstream(t.Sub("file")) << "x";
    // Creating the folder fails here because its parent is a file; that failure must neither
    // escape as an exception nor keep the path from being opened.
    c.Slots[1].OutputFolder = t.Sub("file/sub");
    OpenRecorderFolder(c, 1, d);
    EXPECT_EQ(d.OpenedFolders.back(), t.Sub("file/sub"));
}

TEST(ChooseRecorderFolder, AsksFromTheFieldAndKeepsACancel)
{
    TScriptedDialogs d;
    // Answers are used in order: first a cancel, then a chosen folder.
    d.FolderAnswers = {std::nullopt, std::string("/novo")};
    std::string chosen = "kept";
    EXPECT_FALSE(ChooseRecorderFolder(d, "  /antigo ", chosen));
    // A cancel returns false and leaves the caller's text as it was.
    EXPECT_EQ(chosen, "kept");
    EXPECT_TRUE(ChooseRecorderFolder(d, "", chosen));
    EXPECT_EQ(chosen, "/novo");
    // The cancelled question is recorded as well, so both start folders can be checked: the first
    // trimmed, the second empty because the field was.
    ASSERT_EQ(d.FolderAsks.size(), 2u);
    EXPECT_EQ(d.FolderAsks[0].Title, "Selecione a pasta de destino das gravações:");
    EXPECT_EQ(d.FolderAsks[0].StartDir, "/antigo");
    EXPECT_EQ(d.FolderAsks[1].StartDir, "");
}
