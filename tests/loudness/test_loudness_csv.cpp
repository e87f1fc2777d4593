// loudness.csv itself: the header once, whole lines, a line a crash cut short kept on its own
// row, no link followed; the retention's removal of named recordings' lines, atomic and
// leaving the rest as it was; appends racing removals lose nothing; a writer killed at any
// moment leaves a file a spreadsheet reads.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "uTestFiles.h"
#include "uZORLoudnessCsv.h"

namespace fs = std::filesystem;

namespace {

class LoudnessCsv : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = std::string(ZOR_TEST_BINDIR) + "/csv-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        FDir = tmpl;
        FCsv = (FDir / ZOR_LOUDNESS_CSV_NAME).string();
    }
    void TearDown() override { fs::remove_all(FDir); }

    static std::string Line(const std::string& Name)
    {
        return Name + ";2025-03-07 14:05:09;300,000;-23,01;0,00;-22,99;-22,99;0,0\n";
    }
    static ino_t Inode(const std::string& Path)
    {
        struct stat st {};
        return ::stat(Path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    fs::path FDir;
    std::string FCsv;
};

TEST_F(LoudnessCsv, HeaderOnceThenWholeLines)
{
    ASSERT_TRUE(ZORAppendLoudnessLine(FCsv, Line("a.mp3")));
    ASSERT_TRUE(ZORAppendLoudnessLine(FCsv, Line("b.mp3")));
    EXPECT_EQ(ReadFileBytes(FCsv), std::string(ZOR_LOUDNESS_CSV_HEADER) + Line("a.mp3") + Line("b.mp3"));
    EXPECT_EQ(fs::status(FCsv).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    // A file emptied by hand gets its header back.
    std::ofstream(FCsv, std::ios::trunc).close();
    ASSERT_TRUE(ZORAppendLoudnessLine(FCsv, Line("c.mp3")));
    EXPECT_EQ(ReadFileBytes(FCsv), std::string(ZOR_LOUDNESS_CSV_HEADER) + Line("c.mp3"));
}

TEST_F(LoudnessCsv, ALineACrashCutShortKeepsItsOwnRow)
{
    std::ofstream(FCsv) << ZOR_LOUDNESS_CSV_HEADER << "a.mp3;2025-03";
    ASSERT_TRUE(ZORAppendLoudnessLine(FCsv, Line("b.mp3")));
    EXPECT_EQ(ReadFileBytes(FCsv), std::string(ZOR_LOUDNESS_CSV_HEADER) + "a.mp3;2025-03\n" + Line("b.mp3"));
}

TEST_F(LoudnessCsv, ALinkIsNeverFollowed)
{
    const fs::path target = FDir / "other.txt";
    std::ofstream(target) << "x";
    fs::create_symlink(target, FCsv);
    errno = 0;
    EXPECT_FALSE(ZORAppendLoudnessLine(FCsv, Line("a.mp3")));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(ReadFileBytes(target), "x");
}

TEST_F(LoudnessCsv, RemovalTakesOnlyTheNamedRecordingsLines)
{
    std::ofstream(FCsv) << ZOR_LOUDNESS_CSV_HEADER << Line("a.mp3") << Line("b.mp3") << Line("a.mp3x")
                        << Line("c.mp3") << "c.mp3";
    const ino_t before = Inode(FCsv);
    size_t removed = 99;
    ASSERT_TRUE(ZORRemoveLoudnessLines(FCsv, {"a.mp3", "c.mp3", "z.mp3"}, removed));
    EXPECT_EQ(removed, 2u);
    // A torn line without a field separator names nothing for certain: it stays.
    EXPECT_EQ(ReadFileBytes(FCsv),
              std::string(ZOR_LOUDNESS_CSV_HEADER) + Line("b.mp3") + Line("a.mp3x") + "c.mp3");
    EXPECT_NE(Inode(FCsv), before) << "replaced, never rewritten in place";

    // Nothing to remove: the file is left alone; no file: nothing to do.
    const ino_t kept = Inode(FCsv);
    ASSERT_TRUE(ZORRemoveLoudnessLines(FCsv, {"q.mp3"}, removed));
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(Inode(FCsv), kept);
    ASSERT_TRUE(ZORRemoveLoudnessLines((FDir / "none.csv").string(), {"a.mp3"}, removed));
    EXPECT_FALSE(fs::exists(FDir / "none.csv"));
}

TEST_F(LoudnessCsv, AppendsRacingRemovalsLoseNoLine)
{
    constexpr int kLines = 300;
    std::atomic<bool> done{false};
    size_t removedTotal = 0;
    std::thread cleaner([&] {
        while (!done.load()) {
            size_t removed = 0;
            ASSERT_TRUE(ZORRemoveLoudnessLines(FCsv, {"gone.mp3"}, removed));
            removedTotal += removed;
        }
    });
    for (int i = 0; i < kLines; ++i) {
        ASSERT_TRUE(ZORAppendLoudnessLine(FCsv, Line("keep" + std::to_string(i) + ".mp3")));
        ASSERT_TRUE(ZORAppendLoudnessLine(FCsv, Line("gone.mp3")));
    }
    done = true;
    cleaner.join();
    size_t removed = 0;
    ASSERT_TRUE(ZORRemoveLoudnessLines(FCsv, {"gone.mp3"}, removed));
    removedTotal += removed;
    EXPECT_EQ(removedTotal, size_t(kLines));
    std::string expected = ZOR_LOUDNESS_CSV_HEADER;
    for (int i = 0; i < kLines; ++i)
        expected += Line("keep" + std::to_string(i) + ".mp3");
    EXPECT_EQ(ReadFileBytes(FCsv), expected);
}

TEST_F(LoudnessCsv, AWriterKilledAtAnyMomentLeavesAReadableFile)
{
    // Lines of different lengths, appended as fast as they go, until a SIGKILL.
    for (int round = 0; round < 3; ++round) {
        fs::remove(FCsv);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                if (!ZORAppendLoudnessLine(
                        FCsv, Line(std::string(static_cast<size_t>(i % 50), 'x') + std::to_string(i))))
                    ::_exit(2);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto size = [&] {
            std::error_code e;
            const auto n = fs::file_size(FCsv, e);
            return e ? 0u : n;
        };
        while (size() < 4096u * (round + 1) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        // Whatever the moment: the header, then whole lines, at most the last one cut short;
        // the next append puts its line on a row of its own.
        ASSERT_TRUE(ZORAppendLoudnessLine(FCsv, Line("after.mp3")));
        const std::string text = ReadFileBytes(FCsv);
        ASSERT_EQ(text.rfind(ZOR_LOUDNESS_CSV_HEADER, 0), 0u);
        std::vector<std::string> rows;
        for (size_t at = std::string(ZOR_LOUDNESS_CSV_HEADER).size(); at < text.size();) {
            const size_t end = text.find('\n', at);
            ASSERT_NE(end, std::string::npos) << "every row ends";
            rows.push_back(text.substr(at, end - at + 1));
            at = end + 1;
        }
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows.back(), Line("after.mp3"));
        size_t torn = 0;
        for (size_t i = 0; i + 1 < rows.size(); ++i) {
            const std::string name = rows[i].substr(0, rows[i].find(';'));
            if (rows[i] != Line(name))
                ++torn;
        }
        EXPECT_LE(torn, 1u);
    }
}

} // namespace
