// The archive copies against a real destination: `rclone serve webdav` on loopback, reached
// through an rclone config with a webdav remote. Segments arrive with equal content, in
// order; with the server stopped the queue grows, the failure is said once and the recovery
// once; a kill while copying loses nothing; the look at the folder after a start queues what
// nobody queued.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "uArchive.h"
#include "uArchiveTestSupport.h"
#include "uRetentionCleaner.h"

namespace {

using namespace std::chrono_literals;

// Short waits: a failed try is repeated after 100 ms, 200 ms, then every 400 ms.
const TZORArchiveTiming kQuick{100ms, 400ms, 60s};

// The notices a worker posts, as the main thread would receive them.
class TNotices {
public:
    TZORArchiveWorker::TPost Post()
    {
        return [this](TZORArchiveNotice Notice) {
            std::lock_guard<std::mutex> lock(FLock);
            FNotices.push_back(std::move(Notice));
        };
    }
    int Count(TZORArchiveNotice::TKind Kind)
    {
        std::lock_guard<std::mutex> lock(FLock);
        return static_cast<int>(std::count_if(FNotices.begin(), FNotices.end(),
                                              [Kind](const TZORArchiveNotice& n) { return n.Kind == Kind; }));
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> lock(FLock);
        std::string text;
        for (const TZORArchiveNotice& n : FNotices)
            text += n.Text + "\n";
        return text;
    }

private:
    std::mutex FLock;
    std::vector<TZORArchiveNotice> FNotices;
};

class ArchiveCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Scratch.Dir().empty());
        ASSERT_TRUE(Server.Start()) << "rclone serve webdav did not start";
        fs::create_directories(Rec);
    }
    TZORArchiveTarget Target() const { return {0, Rec.string(), "arquivo:emissora/rec1", Server.Config().string()}; }
    std::shared_ptr<TZORArchiveQueue> LoadedQueue() const
    {
        auto queue = std::make_shared<TZORArchiveQueue>(Rec.string());
        int err = 0;
        EXPECT_TRUE(queue->Load(err)) << err;
        return queue;
    }
    // Writes the segments and queues them the way a closed file is queued.
    void Close(TZORArchiveQueue& Queue, const std::map<std::string, std::string>& Segments) const
    {
        size_t added = 0;
        for (const auto& [name, bytes] : Segments) {
            WriteSegment(Rec, name, bytes);
            Queue.Add({name}, name, added);
        }
    }
    bool ArrivedWhole(const std::map<std::string, std::string>& Segments) const
    {
        for (const auto& [name, bytes] : Segments)
            if (ReadFileBytes(Server.Folder("emissora/rec1") / name) != bytes)
                return false;
        return true;
    }

    TZORScratchFolder Scratch{"zor-archive"};
    TWebdavServer Server{Scratch.Dir()};
    fs::path Rec = Scratch.Dir() / "REC1";
};

TEST_F(ArchiveCopy, SegmentsArriveWithEqualContentOnlyThenLeaveTheQueue)
{
    auto queue = LoadedQueue();
    TNotices notices;
    TZORArchiveWorker worker(Target(), queue, notices.Post(), kQuick);
    const std::map<std::string, std::string> segments = {
        {"2024-03-01_10-00-00.mp3", SegmentBytes(300000, 1)},
        {"2024-03-01_10-05-00.mp3", SegmentBytes(1, 2)},
        {"2024-03-01_10-05-00_01.mp3", SegmentBytes(70000, 3)},
    };
    Close(*queue, segments);
    worker.Wake();
    ASSERT_TRUE(PollUntil([&] { return queue->Size() == 0; })) << notices.Text();
    EXPECT_TRUE(ArrivedWhole(segments));
    EXPECT_GT(worker.LastSuccessUnix(), 0);
    EXPECT_EQ(notices.Text(), "");
    TZORArchiveQueueFile file;
    int err = 0;
    ASSERT_TRUE(ReadArchiveQueueFile(Rec.string(), file, err));
    EXPECT_TRUE(file.Names.empty());

    // A queued segment someone deleted leaves the queue with a line of its own.
    size_t added = 0;
    queue->Add({"2024-03-01_10-10-00.mp3"}, "", added);
    worker.Wake();
    ASSERT_TRUE(PollUntil([&] { return notices.Count(TZORArchiveNotice::TKind::Missing) == 1; }));
    EXPECT_EQ(queue->Size(), 0u);
}

TEST_F(ArchiveCopy, ADeadUplinkIsSaidOnceTheQueueGrowsAndEverythingArrivesInOrderAfterIt)
{
    auto queue = LoadedQueue();
    TNotices notices;
    TZORArchiveWorker worker(Target(), queue, notices.Post(), kQuick);
    Server.Stop();

    std::map<std::string, std::string> segments;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "2024-03-01_10-0" + std::to_string(i) + "-00.mp3";
        segments[name] = SegmentBytes(50000 + 1000 * i, 10 + i);
        Close(*queue, {{name, segments[name]}});
        worker.Wake();
        if (i == 0) {
            ASSERT_TRUE(PollUntil([&] { return notices.Count(TZORArchiveNotice::TKind::Failing) == 1; }));
        }
    }
    EXPECT_EQ(queue->Size(), 4u);
    EXPECT_TRUE(worker.Failing());
    // Several more tries fail without another word.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(notices.Count(TZORArchiveNotice::TKind::Failing), 1) << notices.Text();
    EXPECT_NE(notices.Text().find("REC 1: falha na cópia para o arquivo (arquivo:emissora/rec1): o rclone terminou"),
              std::string::npos)
        << notices.Text();

    // The uplink returns: the segments arrive oldest first, one at a time.
    ASSERT_TRUE(Server.Start());
    std::vector<std::string> order;
    const fs::path arrived = Server.Folder("emissora/rec1");
    ASSERT_TRUE(PollUntil([&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(arrived, ec))
            if (std::find(order.begin(), order.end(), e.path().filename().string()) == order.end())
                order.push_back(e.path().filename().string());
        return queue->Size() == 0;
    }, 60000)) << notices.Text();
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : segments)
        expected.push_back(name);
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(ArrivedWhole(segments));
    ASSERT_TRUE(PollUntil([&] { return notices.Count(TZORArchiveNotice::TKind::Recovered) == 1; }));
    EXPECT_EQ(notices.Count(TZORArchiveNotice::TKind::Failing), 1);
    EXPECT_FALSE(worker.Failing());
}

// The pids of this test's grandchildren: the rclone a killed worker process had started.
std::vector<pid_t> ChildrenOf(pid_t Parent)
{
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    while (const dirent* e = proc ? ::readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        const std::string stat = ReadFileBytes("/proc/" + std::string(e->d_name) + "/stat");
        const size_t close = stat.rfind(')');
        int ppid = 0;
        char state = 0;
        if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == Parent)
            pids.push_back(pid);
    }
    if (proc)
        ::closedir(proc);
    return pids;
}

TEST_F(ArchiveCopy, AKillWhileCopyingLosesNothing)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "forks a worker process, which ThreadSanitizer cannot follow; the normal build runs it";
#endif
    const std::string name = "2024-03-01_11-00-00.mp3";
    const std::string bytes = SegmentBytes(1500000, 99);
    {
        auto queue = LoadedQueue();
        Close(*queue, {{name, bytes}});
    }
    // A worker process copying slowly (rclone reads its bandwidth limit from the environment).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("RCLONE_BWLIMIT", "100k", 1);
        auto queue = std::make_shared<TZORArchiveQueue>(Rec.string());
        int err = 0;
        queue->Load(err);
        TZORArchiveWorker worker(Target(), queue, [](TZORArchiveNotice) {}, kQuick);
        ::pause();
        ::_exit(0);
    }
    std::vector<pid_t> copying;
    ASSERT_TRUE(PollUntil([&] {
        copying = ChildrenOf(child);
        return !copying.empty();
    }));
    // About 10 s of copy at that rate: a second in, the copy is well under way.
    std::this_thread::sleep_for(1s);
    // The power goes: the logger and its copy end at once.
    ::kill(child, SIGKILL);
    for (const pid_t pid : copying)
        ::kill(pid, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_NE(ReadFileBytes(Server.Folder("emissora/rec1") / name), bytes) << "the copy was not cut short";

    auto queue = LoadedQueue();
    EXPECT_EQ(queue->Size(), 1u);
    TNotices notices;
    TZORArchiveWorker worker(Target(), queue, notices.Post(), kQuick);
    ASSERT_TRUE(PollUntil([&] { return queue->Size() == 0; })) << notices.Text();
    EXPECT_TRUE(ArrivedWhole({{name, bytes}}));
}

TEST_F(ArchiveCopy, TheArchiveQueuesWhatARecorderClosesAndWhatAKillLeftInTheFolder)
{
    TZORAppConfig config = DefaultAppConfig(Scratch.Dir().string());
    config.Slots[0].OutputFolder = Rec.string();
    config.Slots[0].ReplicateTo = "arquivo:emissora/rec1";
    config.RcloneConfigPath = Server.Config().string();
    // Recordings from before the archive was switched on.
    const std::map<std::string, std::string> before = {{"2024-03-01_09-00-00.mp3", SegmentBytes(1000, 1)},
                                                       {"2024-03-01_09-05-00.mp3", SegmentBytes(2000, 2)}};
    for (const auto& [name, bytes] : before)
        WriteSegment(Rec, name, bytes);
    std::vector<std::string> lines;
    const TZORArchiveOutput output{[&lines](const std::string& Line) { lines.push_back(Line); }, nullptr};
    {
        TZORArchive archive(0, Scratch.Dir().string(), output, kQuick);
        archive.Apply(config);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "REC 1: cópia das gravações para o arquivo ativada (arquivo:emissora/rec1); 0 "
                            "gravação(ões) na fila.");
        // The recorder opens its first file: the folder is looked at, all of it the first time.
        WriteSegment(Rec, "2024-03-01_10-00-00.mp3", "aberto");
        archive.RecorderEvent(0, ZOR_REC_EVENT_FILE_CREATED, (Rec / "2024-03-01_10-00-00.mp3").string());
        EXPECT_EQ(lines.back(), "REC 1: 2 gravação(ões) já existentes na pasta entraram na fila do arquivo.");
        ASSERT_TRUE(PollUntil([&] { return ArrivedWhole(before); })) << lines.back();
        // ... and closes it.
        const std::map<std::string, std::string> closed = {{"2024-03-01_10-00-00.mp3", SegmentBytes(3000, 3)}};
        WriteSegment(Rec, "2024-03-01_10-00-00.mp3", closed.begin()->second);
        archive.RecorderEvent(0, ZOR_REC_EVENT_FILE_CLOSED, (Rec / "2024-03-01_10-00-00.mp3").string());
        ASSERT_TRUE(PollUntil([&] { return ArrivedWhole(closed) && archive.BacklogFiles() == 0; }));
        EXPECT_GT(archive.LastSuccessUnix(), 0);
        // A new file opens; then the program is killed: its close is never queued.
        WriteSegment(Rec, "2024-03-01_10-05-00.mp3", "aberto");
        archive.RecorderEvent(0, ZOR_REC_EVENT_FILE_CREATED, (Rec / "2024-03-01_10-05-00.mp3").string());
    }
    const std::map<std::string, std::string> killed = {{"2024-03-01_10-05-00.mp3", SegmentBytes(4000, 4)}};
    WriteSegment(Rec, killed.begin()->first, killed.begin()->second);
    TZORArchiveQueueFile file;
    int err = 0;
    ASSERT_TRUE(ReadArchiveQueueFile(Rec.string(), file, err));
    EXPECT_TRUE(file.Names.empty());
    EXPECT_TRUE(MustKeepForArchive(file, killed.begin()->first)) << "retention must keep it until it is looked at";

    // The next start's first file: the segment the kill left is queued and copied.
    TZORArchive archive(0, Scratch.Dir().string(), output, kQuick);
    archive.Apply(config);
    WriteSegment(Rec, "2024-03-01_10-10-00.mp3", "aberto");
    archive.RecorderEvent(0, ZOR_REC_EVENT_FILE_CREATED, (Rec / "2024-03-01_10-10-00.mp3").string());
    ASSERT_TRUE(PollUntil([&] { return ArrivedWhole(killed) && archive.BacklogFiles() == 0; }));
    EXPECT_EQ(ReadFileBytes(Server.Folder("emissora/rec1") / "2024-03-01_10-10-00.mp3"), "")
        << "the open file was copied";

    // Replicar cleared: the worker ends, the queue stays for later.
    config.Slots[0].ReplicateTo.clear();
    archive.Apply(config);
    EXPECT_EQ(lines.back(), "REC 1: cópia para o arquivo desligada; 0 gravação(ões) ficam na fila desta pasta.");
    EXPECT_EQ(archive.BacklogFiles(), 0);
}

} // namespace
