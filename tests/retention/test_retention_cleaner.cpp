// Retention cleanup of one folder, with the date injected: which names count as recordings,
// which recordings are due, what a run leaves on disk and how it reports it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "uRetentionCleaner.h"
#include "uTestFiles.h"
#include "uTestLocale.h"
#include "uZORLoudnessCsv.h"

namespace {

using namespace std::chrono;

// Builds the injected date. local_days carries no time zone, so results do not depend on the zone
// of the machine running the tests. The parts are not checked here, so callers must pass a date
// that exists. Omitted parts are zero: At(2024, 3, 2) is midnight at the start of 2 March.
TLocalDateTime At(int Y, unsigned M, unsigned D, int H = 0, int N = 0, int S = 0)
{
    return local_days(year(Y) / month(M) / day(D)) + hours(H) + minutes(N) + seconds(S);
}

// A fresh folder below the test's build folder, removed afterwards.
class TRecordingFolder {
public:
    TRecordingFolder()
    {
        // mkdtemp writes the unique letters over the X's in place, so the template has to be a
        // writable string and FPath is taken only after the call. The path ends without a
        // separator; tests append "/" or "-link" to it directly.
        std::string tmpl = std::string(ZOR_TEST_BINDIR) + "/retention-XXXXXX";
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = tmpl;
    }
    ~TRecordingFolder()
    {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do. remove_all deletes symbolic links themselves and does not follow them, so files in
        // another folder that a link points to survive.
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    // The object owns the folder on disk: a copy would delete it while the other object still uses
    // it.
    TRecordingFolder(const TRecordingFolder&) = delete;
    TRecordingFolder& operator=(const TRecordingFolder&) = delete;

    const std::string& Path() const { return FPath; }
    // Plain concatenation, so a Name such as "sub/x.mp3" reaches into a subfolder that already
    // exists.
    std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

    // A file of Size bytes.
    void Add(const std::string& Name, off_t Size = 100, mode_t Mode = 0644) const
    {
        // O_EXCL makes a name that already exists an error, so a test cannot silently reuse a
        // file. ftruncate then sets the size without writing data, which keeps even the 3 MB file
        // cheap. A mode without write bits is no obstacle, since the descriptor was opened for
        // writing when the file was created.
        const int fd = ::open((*this / Name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, Mode);
        // The mode is set after creation, past the umask.
        if (fd < 0 || ::ftruncate(fd, Size) != 0 || ::fchmod(fd, Mode) != 0)
            throw std::runtime_error("cannot create " + Name);
        ::close(fd);
    }
    // The entry itself, a link included.
    bool Has(const std::string& Name) const
    {
        struct stat st;
        // lstat does not follow links, so a link whose target does not exist still counts as
        // present.
        return ::lstat((*this / Name).c_str(), &st) == 0;
    }
    // For comparing the folder's contents as a whole, whatever order the file system lists them
    // in. Only the top level is covered: what lies in a subfolder has to be checked with Has.
    std::set<std::string> Names() const
    {
        // Kept in a variable because both iterators must come from the same vector; two calls of
        // Listed() would give two unrelated ones.
        const std::vector<std::string> listed = Listed();
        return {listed.begin(), listed.end()};
    }
    // Entry names in the order the file system lists them.
    std::vector<std::string> Listed() const
    {
        // Stays empty when the folder cannot be opened, so an empty list alone does not prove that
        // the folder exists.
        std::vector<std::string> names;
        if (DIR* d = ::opendir(FPath.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }

private:
    std::string FPath;
};


// An empty string does not count as digits, and neither does anything a number parser might
// tolerate: a leading blank, a sign, a decimal point. Bytes outside ASCII are refused too.
TEST(RetentionNames, IsAllDigits)
{
    const struct {
        const char* S;
        bool Digits;
    } cases[] = {{"0", true},   {"0123456789", true}, {"", false},   {"12a", false},
                 {" 1", false}, {"+1", false},        {"1.0", false}, {"\xd9\xa1", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsAllDigits(c.S), c.Digits) << '"' << c.S << '"';
}

// Accepted names may carry a folder in front, a two-digit suffix and an extension in any letter
// case. None of these changes the stamp: the name ending in _01 gives the same 10:00:00 as the one
// without it.
TEST(RetentionNames, RecordingNamesAndTheirStamps)
{
    const struct {
        const char* Name;
        TLocalDateTime Stamp;
    } accepted[] = {
        {"2024-03-01_10-00-00.mp3", At(2024, 3, 1, 10)},
        {"2024-03-01_10-00-00_01.mp3", At(2024, 3, 1, 10)},
        {"2024-03-01_10-00-00_01.MP3", At(2024, 3, 1, 10)},
        {"2024-03-01_14-05-07.Mp3", At(2024, 3, 1, 14, 5, 7)},
        {"/gravacoes/REC1/2024-03-01_14-05-00.mp3", At(2024, 3, 1, 14, 5)},
        {"2000-01-01_00-00-00.mp3", At(2000, 1, 1)},
        {"2200-12-31_23-59-59_99.mp3", At(2200, 12, 31, 23, 59, 59)},
        {"2024-02-29_12-00-00.mp3", At(2024, 2, 29, 12)},
        {"2000-02-29_12-00-00.mp3", At(2000, 2, 29, 12)},
    };
    for (const auto& c : accepted) {
        TLocalDateTime stamp;
        EXPECT_TRUE(TryParseRecordingTimestamp(c.Name, stamp)) << c.Name;
        EXPECT_EQ(stamp, c.Stamp) << c.Name;
    }
    // Near misses of the accepted form: wrong separators or suffix lengths, fields out of range,
    // days missing from the calendar, other extensions. Since cleanup deletes files by name, a
    // name wrongly accepted here would put a foreign file at risk.
    const char* ignored[] = {
        "2024-03-01_10-00-00_1.mp3",   // one-digit suffix
        "2024-03-01_10-00-00_001.mp3", // three-digit suffix
        "2024-03-01_10-00-00_ab.mp3",
        "2024-03-01_10-00-00-01.mp3", // suffix without its underscore
        "gravacao.mp3",
        "2024-13-01_10-00-00.mp3", // month 13
        "2024-00-01_10-00-00.mp3",
        "1999-12-31_23-59-59.mp3", // year before 2000
        "2201-01-01_00-00-00.mp3",
        "2024-02-30_10-00-00.mp3", // no such day
        "2023-02-29_10-00-00.mp3", // not a leap year
        "2100-02-29_10-00-00.mp3", // nor is a century not divisible by 400
        "2024-04-31_10-00-00.mp3",
        "2024-03-00_10-00-00.mp3",
        "2024-03-01_24-00-00.mp3",
        "2024-03-01_10-60-00.mp3",
        "2024-03-01_10-00-60.mp3",
        "2024-03-01 10-00-00.mp3",
        "2024_03-01_10-00-00.mp3",
        "+024-03-01_10-00-00.mp3",
        "2024-03-01_10-00-00.wav",
        "2024-03-01_10-00-00.mp3.part",
        "2024-03-01_10-00-00",
        "2024-03-01_10-00-00.mp",
        ".mp3",
        "",
    };
    for (const char* name : ignored) {
        // Starts from a real date, so the check below shows that a refused name resets the stamp
        // instead of leaving the earlier value in it.
        TLocalDateTime stamp = At(2024, 1, 1);
        EXPECT_FALSE(TryParseRecordingTimestamp(name, stamp)) << name;
        EXPECT_EQ(stamp, TLocalDateTime{}) << name;
    }
}

// One run of the rule. Files are created in the order given, which need not be the order the
// folder lists them in. Deleted is the subset expected to go, in any order, and Oldest and Newest
// are the names the result must report, both empty when nothing is deleted.
struct TRuleCase {
    const char* What;
    // The age limit in calendar days: a recording is due when its age is greater than this, not
    // when it is equal.
    int32_t Days;
    TLocalDateTime Now;
    std::vector<std::string> Files;
    std::vector<std::string> Deleted;
    std::string Oldest, Newest;
};

// Age is the difference between calendar dates, not elapsed hours. With retention 1, a file of 1
// March 10:00 stays on 2 March at 23:59:59, almost 38 hours later, because the dates are one day
// apart. A file of 29 February 23:59:59 goes at midnight on 2 March, after 24 hours and one
// second, because they are two apart. The newest recording is spared whatever its age.
TEST(RetentionRule, DueRecordingsAreDeletedAndReported)
{
    const TRuleCase cases[] = {
        {"a lone recording, a year old, is the newest", 30, At(2025, 3, 1, 10),
         {"2024-03-01_10-00-00.mp3"}, {}, "", ""},
        {"1 March 10:00 and 10:05, retention 1, on 3 March", 1, At(2024, 3, 3, 9),
         {"2024-03-01_10-00-00.mp3", "2024-03-01_10-05-00.mp3"},
         {"2024-03-01_10-00-00.mp3"}, "2024-03-01_10-00-00.mp3", "2024-03-01_10-00-00.mp3"},
        {"the same pair on 2 March is one day old", 1, At(2024, 3, 2, 23, 59, 59),
         {"2024-03-01_10-00-00.mp3", "2024-03-01_10-05-00.mp3"}, {}, "", ""},
        {"leap day kept on 1 March (age 1)", 1, At(2024, 3, 1, 23, 59, 59),
         {"2024-02-29_23-59-59.mp3", "2024-03-01_00-00-00.mp3"}, {}, "", ""},
        {"leap day deleted on 2 March (age 2), times of day ignored", 1, At(2024, 3, 2),
         {"2024-02-29_23-59-59.mp3", "2024-03-01_00-00-00.mp3"},
         {"2024-02-29_23-59-59.mp3"}, "2024-02-29_23-59-59.mp3", "2024-02-29_23-59-59.mp3"},
        {"28 February to 1 March is one day in 2023", 1, At(2023, 3, 1, 12),
         {"2023-02-28_12-00-00.mp3", "2023-03-01_00-00-00.mp3"}, {}, "", ""},
        {"and two days in 2024", 1, At(2024, 3, 1, 12),
         {"2024-02-28_12-00-00.mp3", "2024-03-01_00-00-00.mp3"},
         {"2024-02-28_12-00-00.mp3"}, "2024-02-28_12-00-00.mp3", "2024-02-28_12-00-00.mp3"},
        {"30 days: 1 March kept through 31 March", 30, At(2024, 3, 31, 23, 59, 59),
         {"2024-03-01_00-00-00.mp3", "2024-03-31_12-00-00.mp3"}, {}, "", ""},
        {"30 days: 1 March deleted on 1 April", 30, At(2024, 4, 1),
         {"2024-03-01_00-00-00.mp3", "2024-03-31_12-00-00.mp3"},
         {"2024-03-01_00-00-00.mp3"}, "2024-03-01_00-00-00.mp3", "2024-03-01_00-00-00.mp3"},
        {"across the new year", 1, At(2024, 1, 2),
         {"2023-12-31_23-00-00.mp3", "2024-01-02_00-00-00.mp3"},
         {"2023-12-31_23-00-00.mp3"}, "2023-12-31_23-00-00.mp3", "2023-12-31_23-00-00.mp3"},
        {"earliest and latest deleted named, whatever the listing order", 10, At(2024, 3, 1),
         {"2024-01-05_00-00-00.mp3", "2024-01-01_00-00-01_01.mp3", "2024-01-09_00-00-00.mp3",
          "2024-01-01_00-00-00.mp3", "2024-02-25_00-00-00.mp3", "2024-02-01_00-00-00.mp3"},
         {"2024-01-05_00-00-00.mp3", "2024-01-01_00-00-01_01.mp3", "2024-01-09_00-00-00.mp3",
          "2024-01-01_00-00-00.mp3", "2024-02-01_00-00-00.mp3"},
         "2024-01-01_00-00-00.mp3", "2024-02-01_00-00-00.mp3"},
        {"names not of the recording form are never touched", 1, At(2024, 3, 3),
         {"notas.mp3", "2020-01-01_10-00-00_1.mp3", "2020-01-01_10-00-00.wav",
          "2020-13-01_10-00-00.mp3", "2020-01-01_10-00-00.mp3.part", "2020-01-01_10-00-00.MP3",
          "2024-03-01_10-00-00.mp3"},
         {"2020-01-01_10-00-00.MP3"}, "2020-01-01_10-00-00.MP3", "2020-01-01_10-00-00.MP3"},
    };
    for (const TRuleCase& c : cases) {
        SCOPED_TRACE(c.What);
        // A new folder for each case, so files left by one case cannot become the newest recording
        // of the next.
        TRecordingFolder folder;
        int64_t freed = 0;
        for (size_t i = 0; i < c.Files.size(); ++i) {
            // In the listing-order case files 0, 1, 2, 3 and 5 go, so the expected sum is 5 * 1000
            // + 37 * (0 + 1 + 2 + 3 + 5) = 5407 bytes; counting file 4 as well, or in place of
            // another, would give a different total.
            const off_t size = 1000 + off_t(i) * 37; // distinct sizes show which were summed
            folder.Add(c.Files[i], size);
            if (std::count(c.Deleted.begin(), c.Deleted.end(), c.Files[i]))
                freed += size;
        }
        TRetentionResult r;
        ASSERT_TRUE(CleanupRetentionFolder(folder.Path(), c.Days, r, c.Now));
        // Checks both directions: due files are gone and all the others are still there.
        for (const std::string& name : c.Files)
            EXPECT_EQ(folder.Has(name), !std::count(c.Deleted.begin(), c.Deleted.end(), name))
                << name;
        EXPECT_EQ(r.DeletedCount, int32_t(c.Deleted.size()));
        EXPECT_EQ(r.FailedCount, 0);
        EXPECT_EQ(r.FreedBytes, freed);
        EXPECT_EQ(r.OldestDeleted, c.Oldest);
        EXPECT_EQ(r.NewestDeleted, c.Newest);
    }
}

// The three names differ only in their suffix and so share one stamp. The tie is settled by
// listing order, not by the suffix.
TEST(RetentionRule, OfRecordingsEqualAsNewestTheFirstListedIsKept)
{
    TRecordingFolder folder;
    folder.Add("2024-03-01_10-00-00.mp3");
    folder.Add("2024-03-01_10-00-00_01.mp3");
    folder.Add("2024-03-01_10-00-00_02.mp3");
    // Read before the run, because the file system decides the order and the expected survivor can
    // only be known from it.
    const std::vector<std::string> listed = folder.Listed();
    TRetentionResult r;
    // On 1 June all three are 92 days old, so only the rule that spares the newest keeps one of
    // them.
    ASSERT_TRUE(CleanupRetentionFolder(folder.Path(), 1, r, At(2024, 6, 1)));
    EXPECT_EQ(r.DeletedCount, 2);
    EXPECT_EQ(folder.Listed(), std::vector<std::string>{listed.front()});
    // Equal dates: the first one deleted names both ends.
    EXPECT_EQ(r.OldestDeleted, listed[1]);
    EXPECT_EQ(r.NewestDeleted, listed[1]);
}

// The return value tells a folder that was not examined (false) from one that was examined with
// nothing to delete (true).
TEST(RetentionRule, FoldersThatAreNotExaminedLeaveAnEmptyResult)
{
    TRecordingFolder folder;
    // Four years old at the injected date and not the newest, so it would be deleted if a
    // retention of 0 or less were applied as an age limit.
    folder.Add("2020-01-01_00-00-00.mp3");
    folder.Add("2020-01-02_00-00-00.mp3");
    folder.Add("arquivo");
    const struct {
        const char* What;
        std::string Folder;
        int32_t Days;
    } cases[] = {
        {"retention 0", folder.Path(), 0},
        {"negative retention", folder.Path(), -5},
        {"empty folder name", "", 30},
        {"blank folder name", " \t ", 30},
        {"missing folder", folder / "nada", 30},
        {"a regular file", folder / "arquivo", 30},
        {"below a regular file", folder / "arquivo/sub", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Every field starts with a value other than its default, so a field the call fails to
        // reset shows up below.
        TRetentionResult r{3, 4, 5, "x", "y", 6};
        EXPECT_FALSE(CleanupRetentionFolder(c.Folder, c.Days, r, At(2024, 1, 1)));
        EXPECT_EQ(r.DeletedCount, 0);
        EXPECT_EQ(r.FailedCount, 0);
        EXPECT_EQ(r.FreedBytes, 0);
        EXPECT_EQ(r.OldestDeleted, "");
        EXPECT_EQ(r.NewestDeleted, "");
        EXPECT_EQ(r.KeptForArchive, 0);
    }
    EXPECT_TRUE(folder.Has("2020-01-01_00-00-00.mp3"));

    // An empty folder is examined: true with nothing to report.
    TRecordingFolder empty;
    TRetentionResult r;
    EXPECT_TRUE(CleanupRetentionFolder(empty.Path(), 1, r, At(2024, 1, 1)));
    EXPECT_EQ(r.DeletedCount + r.FailedCount, 0);
}

TEST(RetentionRule, FolderWithTrailingSeparatorOrThroughALink)
{
    for (const char* form : {"trailing separator", "link to the folder"}) {
        SCOPED_TRACE(form);
        TRecordingFolder folder;
        folder.Add("2024-01-01_00-00-00.mp3");
        folder.Add("2024-02-01_00-00-00.mp3");
        std::string path = folder.Path() + "/";
        if (std::string(form) == "link to the folder") {
            // The link lies beside the folder, not in it, so the folder's destructor does not
            // remove it and the unlink at the end of the loop has to. For the other form that
            // unlink finds nothing and its result is ignored.
            path = folder.Path() + "-link";
            ASSERT_EQ(::symlink(folder.Path().c_str(), path.c_str()), 0);
        }
        TRetentionResult r;
        // An ASSERT here would return on failure before the unlink and leave the link behind.
        EXPECT_TRUE(CleanupRetentionFolder(path, 1, r, At(2024, 3, 1)));
        EXPECT_EQ(r.DeletedCount, 1);
        EXPECT_FALSE(folder.Has("2024-01-01_00-00-00.mp3"));
        ::unlink((folder.Path() + "-link").c_str());
    }
}

// Only regular files of the folder itself are recordings: folders, links, pipes are never
// touched, never counted, and never taken for the newest recording (which would expose the
// real newest one).
TEST(RetentionFiles, OnlyRegularFilesOfTheFolderItselfAreHandled)
{
    TRecordingFolder folder;
    // Holds the target of two links, to show that handling a link does not reach the file behind
    // it.
    TRecordingFolder outside;
    folder.Add("2024-03-01_00-00-00.mp3");
    folder.Add("2024-03-05_00-00-00.mp3"); // the newest regular file: spared
    ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0755), 0);
    folder.Add("sub/2020-01-01_00-00-00.mp3");
    folder.Add("sub/2024-03-10_00-00-00.mp3");
    // Dated after every regular file. Were it taken for the newest recording, the file of 5 March,
    // four days old on 9 March, would lose its protection and be deleted. The link dated 20 March
    // sets the same trap.
    ASSERT_EQ(::mkdir((folder / "2024-03-10_00-00-00.mp3").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((folder / "2020-01-01_00-00-00.mp3").c_str(), 0755), 0);
    outside.Add("alvo.mp3");
    // The entries dated 2020 are old enough to be due by name alone: links to a file, to a folder
    // and to nothing, and a pipe. Only their type keeps them.
    ASSERT_EQ(::symlink((outside / "alvo.mp3").c_str(), (folder / "2020-06-01_00-00-00.mp3").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "alvo.mp3").c_str(), (folder / "2024-03-20_00-00-00.mp3").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "sub").c_str(), (folder / "2020-07-01_00-00-00.mp3").c_str()), 0);
    ASSERT_EQ(::symlink("/nada/aqui", (folder / "2020-08-01_00-00-00.mp3").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder / "2020-09-01_00-00-00.mp3").c_str(), 0644), 0);
    // Taken once everything is in place and before the run. Exactly one name is then struck out,
    // so any other loss or addition fails the comparison.
    std::set<std::string> expected = folder.Names();
    expected.erase("2024-03-01_00-00-00.mp3");

    TRetentionResult r;
    ASSERT_TRUE(CleanupRetentionFolder(folder.Path(), 1, r, At(2024, 3, 9)));
    EXPECT_EQ(r.DeletedCount, 1);
    // Entries of another type are passed over, not counted as recordings that could not be
    // deleted.
    EXPECT_EQ(r.FailedCount, 0);
    EXPECT_EQ(r.OldestDeleted, "2024-03-01_00-00-00.mp3");
    EXPECT_EQ(folder.Names(), expected);
    EXPECT_TRUE(folder.Has("2024-03-05_00-00-00.mp3"));
    EXPECT_TRUE(folder.Has("sub/2020-01-01_00-00-00.mp3"));
    EXPECT_TRUE(folder.Has("sub/2024-03-10_00-00-00.mp3"));
    EXPECT_TRUE(outside.Has("alvo.mp3"));
}

// A file without any write bit is protected: a due one stays and is counted as failed
// (even for root, who could unlink it); any write bit makes it deletable.
TEST(RetentionFiles, WriteProtectedDueRecordingIsKeptAndCounted)
{
    TRecordingFolder folder;
    folder.Add("2024-01-01_00-00-00.mp3", 500, 0444);
    folder.Add("2024-01-02_00-00-00.mp3", 600, 0644);
    // Write permission for the owner alone, and in the next file for others alone: one bit in any
    // position is enough.
    folder.Add("2024-01-03_00-00-00.mp3", 700, 0200);
    folder.Add("2024-01-04_00-00-00.mp3", 800, 0002);
    folder.Add("2024-03-01_00-00-00.mp3", 900, 0444); // newest: spared, not a failure
    TRetentionResult r;
    ASSERT_TRUE(CleanupRetentionFolder(folder.Path(), 1, r, At(2024, 3, 2)));
    EXPECT_TRUE(folder.Has("2024-01-01_00-00-00.mp3"));
    EXPECT_TRUE(folder.Has("2024-03-01_00-00-00.mp3"));
    EXPECT_EQ(r.DeletedCount, 3);
    EXPECT_EQ(r.FailedCount, 1);
    // 600 + 700 + 800; the 500 bytes of the protected file are not counted as freed.
    EXPECT_EQ(r.FreedBytes, 2100);
    // The protected file of 1 January is older, but the reported range names only what was really
    // deleted.
    EXPECT_EQ(r.OldestDeleted, "2024-01-02_00-00-00.mp3");
    EXPECT_EQ(r.NewestDeleted, "2024-01-04_00-00-00.mp3");
}

TEST(RetentionStop, ARaisedStopFlagEndsTheRunBeforeAnyFile)
{
    TRecordingFolder folder;
    for (int d = 1; d <= 9; ++d)
        folder.Add("2024-01-0" + std::to_string(d) + "_00-00-00.mp3");
    std::atomic<bool> stop{true};
    TRetentionResult r;
    // A stopped run still returns true, because the folder itself was acceptable; the untouched
    // files and zero counts show that it ended early.
    EXPECT_TRUE(CleanupRetentionFolder(folder.Path(), 1, r, At(2024, 3, 1), &stop));
    EXPECT_EQ(folder.Listed().size(), 9u);
    EXPECT_EQ(r.DeletedCount + r.FailedCount, 0);
    EXPECT_EQ(r.FreedBytes, 0);

    stop = false;
    // The same folder and date with the flag lowered: eight go and the newest stays, so the flag
    // alone held back the first run.
    EXPECT_TRUE(CleanupRetentionFolder(folder.Path(), 1, r, At(2024, 3, 1), &stop));
    EXPECT_EQ(r.DeletedCount, 8);
    EXPECT_EQ(folder.Listed(), std::vector<std::string>{"2024-01-09_00-00-00.mp3"});
}

TEST(RetentionLoudness, DeletedRecordingsTakeTheirLinesOfTheLoudnessRecordAlong)
{
    const std::string header = ZOR_LOUDNESS_CSV_HEADER;
    // All measured values are the same in every row, so only the file name in the first field can
    // decide which rows are removed.
    const auto line = [](const std::string& Name) {
        return Name + ";2024-03-01 10:00:00;300,000;-23,00;0,00;-23,00;-23,00;0,0\n";
    };
    TRecordingFolder folder;
    for (const char* name : {"2024-03-01_10-00-00.mp3", "2024-03-01_10-05-00.mp3", "2024-03-05_10-00-00.mp3"})
        folder.Add(name);
    // A line for a recording moved away by hand stays: retention only takes what it deletes.
    const std::string kept = line("2024-03-05_10-00-00.mp3") + line("2024-02-01_00-00-00.mp3");
    // The temporary stream is closed at the end of this statement, so the whole record is on disk
    // before the cleanup reads it.
    std::ofstream(folder / ZOR_LOUDNESS_CSV_NAME)
        << header << line("2024-03-01_10-00-00.mp3") << line("2024-03-01_10-05-00.mp3") << kept;
    TRetentionResult r;
    ASSERT_TRUE(CleanupRetentionFolder(folder.Path(), 1, r, At(2024, 3, 5, 12)));
    EXPECT_EQ(r.DeletedCount, 2);
    EXPECT_EQ(r.LoudnessError, 0);
    // Compared byte for byte: the header and the remaining rows must come through unchanged and in
    // their order.
    EXPECT_EQ(ReadFileBytes(folder / ZOR_LOUDNESS_CSV_NAME), header + kept);

    // A record that cannot be rewritten is said in the run's line; the deletions stand.
    TRecordingFolder other;
    other.Add("2024-03-01_10-00-00.mp3");
    other.Add("2024-03-05_10-00-00.mp3");
    // A folder under the record's name makes reading or rewriting it fail with EISDIR, even for
    // root, whom file permissions would not stop.
    ASSERT_EQ(::mkdir((other / ZOR_LOUDNESS_CSV_NAME).c_str(), 0755), 0);
    // Reuses the result of the first run, so a count of 1 also shows that the earlier 2 was not
    // added to.
    ASSERT_TRUE(CleanupRetentionFolder(other.Path(), 1, r, At(2024, 3, 5, 12)));
    EXPECT_EQ(r.DeletedCount, 1);
    EXPECT_EQ(r.LoudnessError, EISDIR);
    EXPECT_FALSE(other.Has("2024-03-01_10-00-00.mp3"));
}

TEST(RetentionLine, TextOfARun)
{
    // The fields are set by position: deleted, failed, freed bytes, oldest, newest, kept for
    // archive and, where given, the loudness error. 10066330 bytes divided by 1048576 is 9.6, so a
    // megabyte here is 1024 * 1024 bytes.
    const TRetentionResult twoFiles{2, 0, 10066330, "2024-03-01_10-00-00.mp3", "2024-03-01_10-05-00.mp3", 0};
    const TRetentionResult withFailures{1, 2, 1572864, "a.mp3", "b.mp3", 0};
    const TRetentionResult onlyFailures{0, 3, 0, "", "", 0};
    const TRetentionResult csvKept{1, 0, 1048576, "a.mp3", "a.mp3", 0, EISDIR};
    // The locale changes only the decimal separator, 9,6 against 9.6; the sentence stays in
    // Portuguese in both.
    const struct {
        const char* Locale;
        int32_t Slot, Days;
        TRetentionResult Result;
        const char* Line;
    } cases[] = {
        {"pt_BR.UTF-8", 1, 30, twoFiles,
         "REC 1: retenção de 30 dias - 2 arquivo(s) apagado(s) (9,6 MB liberados), de "
         "2024-03-01_10-00-00.mp3 a 2024-03-01_10-05-00.mp3."},
        {"C", 1, 30, twoFiles,
         "REC 1: retenção de 30 dias - 2 arquivo(s) apagado(s) (9.6 MB liberados), de "
         "2024-03-01_10-00-00.mp3 a 2024-03-01_10-05-00.mp3."},
        {"pt_BR.UTF-8", 3, 7, withFailures,
         "REC 3: retenção de 7 dias - 1 arquivo(s) apagado(s) (1,5 MB liberados), de a.mp3 a "
         "b.mp3. 2 arquivo(s) não puderam ser apagados."},
        // Nothing deleted: no empty names, no freed megabytes; one day is "1 dia".
        {"pt_BR.UTF-8", 2, 1, onlyFailures,
         "REC 2: retenção de 1 dia - nenhum arquivo apagado; 3 arquivo(s) não puderam ser apagados."},
        {"pt_BR.UTF-8", 2, 7, csvKept,
         "REC 2: retenção de 7 dias - 1 arquivo(s) apagado(s) (1,0 MB liberados), de a.mp3 a "
         "a.mp3. O registro de loudness (loudness.csv) manteve as linhas desses arquivos (erro 21)."},
    };
    for (const auto& c : cases) {
        // Has to exist before the line is formatted, since the separator depends on it.
        TLocaleEnv locale(c.Locale);
        EXPECT_EQ(FormatRetentionLine(c.Slot, c.Days, c.Result), c.Line);
    }
    EXPECT_EQ(FormatRetentionErrorLine(2, "Permissão negada"),
              "REC 2: erro na limpeza por retenção - Permissão negada");

    // The pair of 1 March: the one deleted file is named as both ends.
    TLocaleEnv locale("pt_BR.UTF-8");
    TRecordingFolder folder;
    // Exactly 3 MB, for the "3,0 MB" below. The second file is the newest and stays, so its 100
    // bytes do not enter the sum.
    folder.Add("2024-03-01_10-00-00.mp3", 3 * 1048576);
    folder.Add("2024-03-01_10-05-00.mp3");
    TRetentionResult r;
    ASSERT_TRUE(CleanupRetentionFolder(folder.Path(), 1, r, At(2024, 3, 3, 9)));
    EXPECT_EQ(FormatRetentionLine(1, 1, r),
              "REC 1: retenção de 1 dia - 1 arquivo(s) apagado(s) (3,0 MB liberados), de "
              "2024-03-01_10-00-00.mp3 a 2024-03-01_10-00-00.mp3.");
}

} // namespace
