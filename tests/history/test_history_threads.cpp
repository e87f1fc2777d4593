// Many threads logging at once into one history file: every record whole, none lost.
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "uHistoryTestSupport.h"
#include "uZORErrors.h"

namespace {

// Eight threads push 1000 records each through one shared module, then the file is parsed back and
// each record is ticked off by its thread and index. Mixed bytes break the pattern, a repeat fails
// the set insert, and a loss shows in the final counts.
TEST(HistoryThreads, ConcurrentRecordsNeverInterleave)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;
    THistoryApi& h = THistoryApi::Get();
    ASSERT_EQ(h.Load(ZOR_TEST_APPDIR), "");
    TZORScratchFolder dir{"scratch", ZOR_TEST_BINDIR};
    const std::string path = dir / "historico.txt";
    ASSERT_EQ(h.Init(path), ERR_OK);

    std::vector<std::thread> threads;
    // Each thread touches its own element and the vector is not resized while they run, so the
    // counts need no lock.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                // Lengths vary with i, and the accented letters take two bytes each in UTF-8, so
                // byte and character counts differ.
                const std::u16string text = Utf8ToUtf16(
                    "gravador " + std::to_string(t) + " registro " + std::to_string(i) +
                    " çãé " + std::string(static_cast<size_t>(i % 50), 'x') + " fim");
                failures[t] += h.HistLog(text.c_str()) != 0;
            }
        });
    for (std::thread& t : threads)
        t.join();
    ASSERT_EQ(h.HistShutdown(), ERR_OK);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;

    const std::string content = ReadFileBytes(path);
    // Searching backwards from position 0 can match nowhere but at the start, so this is a "starts
    // with" test for the UTF-8 byte order mark.
    ASSERT_EQ(content.rfind("\xEF\xBB\xBF", 0), 0u);
    // One digit is enough for the thread number while kThreads is at most ten.
    const std::regex line(
        R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\] gravador (\d) registro (\d+) çãé (x*) fim)");
    std::set<std::pair<int, int>> seen;
    // Parsing begins after the three mark bytes.
    size_t pos = 3, lines = 0;
    while (pos < content.size()) {
        const size_t end = content.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << "unterminated last record";
        const std::string one = content.substr(pos, end - pos);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(one, m, line)) << "mixed record: " << one;
        const int t = std::stoi(m[1]), i = std::stoi(m[2]);
        // Record 123 must carry 23 x's; fewer would mean cut text.
        EXPECT_EQ(m[3].length(), static_cast<size_t>(i % 50));
        EXPECT_TRUE(seen.insert({t, i}).second) << "duplicate " << one;
        ++lines;
        pos = end + 2;
    }
    EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

} // namespace
