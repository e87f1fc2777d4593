// The archive's pieces without a destination: the rclone argument vectors and the checks on
// the operator's values, the queue file (its text, a damaged file, its save failures), which
// recordings of a folder the archive looks at, and the retention cleanup keeping what the
// archive still waits for.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>

#include "uArchiveCommand.h"
#include "uArchiveQueue.h"
#include "uArchiveTestSupport.h"
#include "uRetentionRun.h"

namespace {

// The rows pair an operator's value with the verdict. Empty, a remote name followed by a colon,
// and an absolute path pass. A leading dash, a relative path, a leading colon and control
// characters are refused.
TEST(ArchiveCommand, OperatorValuesThatCouldBecomeOptionsOrGoAstrayAreRefused)
{
    const struct {
        const char* Value;
        bool Ok;
    } destinations[] = {
        {"", true},
        {"arquivo:emissora/rec1", true},
        {"arquivo:", true},
        {"s3 backup:bucket/rec 1", true},
        {"/mnt/arquivo/rec1", true},
        {"-arquivo:x", false},
        {"--config=/tmp/x", false},
        {"relativo/rec1", false},
        {":webdav:emissora", false}, // an on-the-fly backend: its options would come from the value
        {"arquivo:rec\x01", false},
        {"arquivo:rec\t1", false},
    };
    for (const auto& d : destinations) {
        SCOPED_TRACE(d.Value);
        // The text starts non-empty, so an accepted value passes only if the check clears it, and
        // a refused one must leave a reason behind.
        std::string why = "stale";
        EXPECT_EQ(CheckArchiveDestination(d.Value, why), d.Ok);
        EXPECT_EQ(why.empty(), d.Ok) << why;
    }
    std::string why;
    EXPECT_TRUE(CheckRcloneConfigPath("", why));
    EXPECT_TRUE(CheckRcloneConfigPath("/etc/zorvigil/rclone.conf", why));
    // A relative path is accepted here, unlike in a destination, because RcloneConfigFor resolves
    // it against a base folder.
    EXPECT_TRUE(CheckRcloneConfigPath("rclone.conf", why));
    EXPECT_FALSE(CheckRcloneConfigPath("--dry-run", why));
    EXPECT_FALSE(CheckRcloneConfigPath("a\nb", why));
}

TEST(ArchiveCommand, CopyAndCheckAreArgumentVectorsAtLowPriority)
{
    // The separator is added only when the destination ends in neither a colon nor a slash.
    // "arquivo:" must not become "arquivo:/a.mp3", which on some rclone remotes means a path from
    // the root.
    EXPECT_EQ(ArchiveTargetOf("arquivo:", "a.mp3"), "arquivo:a.mp3");
    EXPECT_EQ(ArchiveTargetOf("arquivo:emissora/rec1", "a.mp3"), "arquivo:emissora/rec1/a.mp3");
    EXPECT_EQ(ArchiveTargetOf("arquivo:emissora/", "a.mp3"), "arquivo:emissora/a.mp3");
    EXPECT_EQ(ArchiveTargetOf("/mnt/a", "a.mp3"), "/mnt/a/a.mp3");
    // Empty stays empty rather than becoming the base folder, and the stat command below then
    // carries no --config option.
    EXPECT_EQ(RcloneConfigFor("", "/opt/Z"), "");
    EXPECT_EQ(RcloneConfigFor("/etc/r.conf", "/opt/Z"), "/etc/r.conf");
    EXPECT_EQ(RcloneConfigFor("r.conf", "/opt/Z"), "/opt/Z/r.conf");

    // Each program runs the next one: ionice, then nice, then rclone, so a wrapper's options must
    // come before the path of the program it starts. The paths with spaces stay single elements
    // without quoting, and "--" ends the options so that no path after it can be read as one.
    const TZORCommand copy = RcloneCopyCommand("/usr/bin/ionice", "/usr/bin/nice", "/usr/bin/rclone", "/c/r.conf",
                                               "/rec/a b.mp3", "arquivo:x/a b.mp3");
    EXPECT_EQ(copy.Program, "/usr/bin/ionice");
    const std::vector<std::string> expected = {
        "-c", "3", "-t", "/usr/bin/nice", "-n", "19", "/usr/bin/rclone", "copyto", "--config=/c/r.conf",
        "--contimeout=20s", "--timeout=60s", "--retries=1", "--low-level-retries=2", "--checksum", "--",
        "/rec/a b.mp3", "arquivo:x/a b.mp3"};
    EXPECT_EQ(copy.Args, expected);

    // Without ionice, nice moves up to be the program and its own options open the vector. --stat
    // makes rclone answer with one object instead of a list, which is the shape
    // ParseRcloneStatSize accepts.
    const TZORCommand stat = RcloneStatCommand("", "/usr/bin/nice", "/usr/bin/rclone", "", "arquivo:a.mp3");
    EXPECT_EQ(stat.Program, "/usr/bin/nice");
    const std::vector<std::string> statArgs = {"-n", "19", "/usr/bin/rclone", "lsjson", "--contimeout=20s",
                                               "--timeout=60s", "--retries=1", "--low-level-retries=2", "--stat",
                                               "--no-mimetype", "--", "arquivo:a.mp3"};
    EXPECT_EQ(stat.Args, statArgs);
    // With neither wrapper present, rclone itself is the program.
    EXPECT_EQ(RcloneStatCommand("", "", "/r", "", "x:y").Program, "/r");
}

TEST(ArchiveCommand, TheStatAnswerAndTheErrorLine)
{
    // Only a number in Size of a single object that is not a folder counts. An empty file is a
    // valid answer of 0, so failure needs the separate value -1.
    const struct {
        const char* Json;
        bool Ok;
        int64_t Size;
    } answers[] = {
        {R"({"Path":"a.mp3","Name":"a.mp3","Size":100000,"ModTime":"2027-01-02T02:15:58Z","IsDir":false})", true,
         100000},
        {R"({"Size":0,"IsDir":false})", true, 0},
        {R"({"Size":4096,"IsDir":true})", false, -1},
        {R"({"Name":"a.mp3"})", false, -1},
        {R"({"Size":"12"})", false, -1},
        {R"([{"Size":12}])", false, -1},
        {"", false, -1},
        {"null", false, -1},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.Json);
        // 7 is no row's expected size, so the parser must write its output on failure as well as
        // on success.
        int64_t size = 7;
        EXPECT_EQ(ParseRcloneStatSize(a.Json, size), a.Ok);
        EXPECT_EQ(size, a.Size);
    }
    // The last line with text wins, even over an earlier one marked ERROR. The blank line after it
    // is skipped and its date and time are cut off.
    EXPECT_EQ(RcloneErrorSummary("2027/01/02 02:15:58 ERROR : a.mp3: Failed to copy: x\n"
                                 "2027/01/02 02:15:58 Failed to copyto: conexão recusada\n\n"),
              "Failed to copyto: conexão recusada");
    EXPECT_EQ(RcloneErrorSummary("sem data\n"), "sem data");
    EXPECT_EQ(RcloneErrorSummary(""), "");
    // The limit counts bytes and must not split a character. Each ç takes two bytes in UTF-8, so a
    // limit of 3 falls inside the second one, the cut moves back to 2, and the dots are added
    // beyond the limit.
    EXPECT_EQ(RcloneErrorSummary("çççç", 3), "ç...");
}

TEST(ArchiveQueue, FileRoundTripAndADamagedFileStillGivesItsNames)
{
    TZORScratchFolder scratch("zor-archive");
    const std::string folder = scratch.Dir().string();
    TZORArchiveQueueFile q;
    int err = 0;
    // A missing file is a successful read with Exists false; callers can tell it from a read that
    // failed.
    ASSERT_TRUE(ReadArchiveQueueFile(folder, q, err));
    EXPECT_FALSE(q.Exists);

    TZORArchiveQueueFile written{true, "2024-03-01_10-10-00.mp3", {"2024-03-01_10-00-00.mp3", "2024-03-01_10-05-00_01.mp3"}};
    ASSERT_TRUE(WriteArchiveQueueFile(folder, written));
    ASSERT_TRUE(ReadArchiveQueueFile(folder, q, err));
    EXPECT_EQ(q, written);
    // The mask leaves only the permission bits, which must be exactly 0644.
    EXPECT_EQ(fs::status(scratch.Dir() / kArchiveQueueFileName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // Of these lines, the junk, the name with a path in it and the month 13 are dropped. The
    // carriage return and the spaces are trimmed, the repeated name counts once, and the unusable
    // horizon does not stop the later valid one. Two names remain, in recording order.
    std::ofstream(scratch.Dir() / kArchiveQueueFileName)
        << "lixo\n2024-03-01_10-05-00.mp3\r\n../2024-03-01_10-00-00.mp3\n 2024-03-01_09-00-00.mp3 \n"
           "2024-03-01_10-05-00.mp3\nverificadas_antes_de=nada\nverificadas_antes_de=2024-03-01_11-00-00.mp3\n"
           "2024-13-01_00-00-00.mp3";
    ASSERT_TRUE(ReadArchiveQueueFile(folder, q, err));
    EXPECT_EQ(q.Names, (std::vector<std::string>{"2024-03-01_09-00-00.mp3", "2024-03-01_10-05-00.mp3"}));
    EXPECT_EQ(q.Horizon, "2024-03-01_11-00-00.mp3");

    // A folder under the file's name makes the read fail for any user, root included. That must
    // come back as an error, not as an empty queue.
    fs::remove(scratch.Dir() / kArchiveQueueFileName);
    fs::create_directory(scratch.Dir() / kArchiveQueueFileName);
    EXPECT_FALSE(ReadArchiveQueueFile(folder, q, err));
    EXPECT_EQ(err, EISDIR);
}

TEST(ArchiveQueue, RetentionKeepsWhatWasNeverLookedAtAndWhatIsQueued)
{
    // Both stand for an archive with no horizon yet, one without a file and one with an empty
    // file. Nothing proves a recording was looked at, so even one from 2020 is kept.
    const TZORArchiveQueueFile never{};
    const TZORArchiveQueueFile noHorizon{true, "", {}};
    const TZORArchiveQueueFile q{true, "2024-03-01_12-00-00.mp3", {"2024-03-01_10-00-00.mp3"}};
    const struct {
        const TZORArchiveQueueFile& Queue;
        const char* Name;
        bool Keep;
    } cases[] = {
        {never, "2020-01-01_00-00-00.mp3", true},
        {noHorizon, "2020-01-01_00-00-00.mp3", true},
        {q, "2024-03-01_10-00-00.mp3", true},     // queued
        {q, "2024-03-01_11-00-00.mp3", false},    // looked at and copied
        {q, "2024-03-01_12-00-00.mp3", true},     // the horizon itself was not looked at
        {q, "2024-03-01_12-00-00_01.mp3", true},  // after it
        {q, "2024-03-02_00-00-00.mp3", true},
        {q, "2024-03-01_11-59-59_100.mp3", false}, // before the horizon whatever its text says
    };
    for (const auto& c : cases)
        EXPECT_EQ(MustKeepForArchive(c.Queue, c.Name), c.Keep) << c.Name;
}

TEST(ArchiveQueue, AddAndRemoveWriteTheFileAndSayOnceWhenTheyCannot)
{
    TZORScratchFolder scratch("zor-archive");
    const fs::path folder = scratch.Dir() / "REC1";
    TZORArchiveQueue queue(folder.string());
    int err = 0;
    ASSERT_TRUE(queue.Load(err));
    EXPECT_FALSE(queue.Started());

    // The folder is not there: nothing can be written, the names stay in memory.
    size_t added = 0;
    // "nada.mp3" is not a recording name, so two of the three are added, and they count as added
    // although the save failed.
    auto save = queue.Add({"2024-03-01_10-05-00.mp3", "2024-03-01_10-00-00.mp3", "nada.mp3"}, "", added);
    EXPECT_EQ(added, 2u);
    EXPECT_EQ(save.State, TZORArchiveQueue::TSave::FailedNow);
    EXPECT_EQ(save.Err, ENOENT);
    // The name is already queued, so nothing is added. The state differs from the first failure,
    // which lets a caller report the problem once.
    save = queue.Add({"2024-03-01_10-05-00.mp3"}, "", added);
    EXPECT_EQ(added, 0u);
    EXPECT_EQ(save.State, TZORArchiveQueue::TSave::StillFailing);
    EXPECT_EQ(queue.Size(), 2u);
    EXPECT_FALSE(queue.Started());

    fs::create_directories(folder);
    // This save writes the whole queue, including the names held in memory since the failed one,
    // and its state marks the recovery.
    save = queue.Add({"2024-03-01_10-10-00.mp3"}, "2024-03-01_10-15-00.mp3", added);
    EXPECT_EQ(save.State, TZORArchiveQueue::TSave::WrittenAgain);
    EXPECT_TRUE(queue.Started());
    std::string front;
    // The earliest recording comes first, although it was added after 10-05-00.
    ASSERT_TRUE(queue.Front(front));
    EXPECT_EQ(front, "2024-03-01_10-00-00.mp3");
    EXPECT_EQ(queue.Remove(front).State, TZORArchiveQueue::TSave::Written);
    // Removing a name that is not queued is no error.
    EXPECT_EQ(queue.Remove("2020-01-01_00-00-00.mp3").State, TZORArchiveQueue::TSave::Written);
    // A horizon never moves back.
    queue.Add({}, "2024-03-01_10-00-00.mp3", added);
    // Recording order, not text order: the hundredth segment of a second comes after the 99th.
    queue.Add({"2024-03-01_10-12-00_100.mp3", "2024-03-01_10-12-00_99.mp3", "2024-03-01_10-12-00.MP3"}, "", added);
    EXPECT_EQ(added, 3u);
    TZORArchiveQueueFile ordered;
    ASSERT_TRUE(ReadArchiveQueueFile(folder.string(), ordered, err));
    EXPECT_EQ(ordered.Names, (std::vector<std::string>{"2024-03-01_10-05-00.mp3", "2024-03-01_10-10-00.mp3",
                                                       "2024-03-01_10-12-00.MP3", "2024-03-01_10-12-00_99.mp3",
                                                       "2024-03-01_10-12-00_100.mp3"}));
    for (const char* name : {"2024-03-01_10-12-00_100.mp3", "2024-03-01_10-12-00_99.mp3", "2024-03-01_10-12-00.MP3"})
        queue.Remove(name);

    TZORArchiveQueueFile file;
    ASSERT_TRUE(ReadArchiveQueueFile(folder.string(), file, err));
    // The horizon is still 10-15-00 although 10-00-00 was offered afterwards.
    EXPECT_EQ(file, (TZORArchiveQueueFile{true, "2024-03-01_10-15-00.mp3",
                                          {"2024-03-01_10-05-00.mp3", "2024-03-01_10-10-00.mp3"}}));
    TZORArchiveQueue reread(folder.string());
    ASSERT_TRUE(reread.Load(err));
    EXPECT_EQ(reread.Size(), 2u);
    EXPECT_EQ(reread.Horizon(), "2024-03-01_10-15-00.mp3");
}

TEST(ArchiveQueue, TheLookAtAFolderTakesClosedRecordingsOnly)
{
    TZORScratchFolder scratch("zor-archive");
    const fs::path folder = scratch.Dir();
    for (const char* name : {"2024-03-01_09-00-00.mp3", "2024-03-01_10-00-00.mp3", "2024-03-01_10-00-00_01.mp3",
                             "2024-03-01_10-05-00.mp3", "2024-03-01_10-10-00.mp3", "notas.mp3", ".zor_perm_check.tmp"})
        WriteSegment(folder, name, "x");
    // Both entries carry valid recording names, so only their file type can keep them out of the
    // lists below.
    fs::create_directory(folder / "2024-03-01_10-20-00.mp3");
    fs::create_symlink(folder / "2024-03-01_10-00-00.mp3", folder / "2024-03-01_10-25-00.mp3");
    // The writer's open segment is locked.
    const int held = ::open((folder / "2024-03-01_10-05-00.mp3").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    // A flock belongs to the open file description, so another open of the same file conflicts
    // with it even inside this process.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    // An empty start means from the beginning, and the end is exclusive: 10-10-00 is left out by
    // the bound, 10-05-00 by its lock.
    EXPECT_EQ(ClosedRecordingsFrom(folder.string(), "", "2024-03-01_10-10-00.mp3"),
              (std::vector<std::string>{"2024-03-01_09-00-00.mp3", "2024-03-01_10-00-00.mp3",
                                        "2024-03-01_10-00-00_01.mp3"}));
    // The start is inclusive and an empty end sets no limit, so 10-10-00 now appears.
    EXPECT_EQ(ClosedRecordingsFrom(folder.string(), "2024-03-01_10-00-00.mp3", ""),
              (std::vector<std::string>{"2024-03-01_10-00-00.mp3", "2024-03-01_10-00-00_01.mp3",
                                        "2024-03-01_10-10-00.mp3"}));
    ::close(held);
    EXPECT_TRUE(ClosedRecordingsFrom((folder / "nada").string(), "", "").empty());
}

TEST(ArchiveRetention, QueuedRecordingsStayAndTheRunSaysSo)
{
    TZORScratchFolder scratch("zor-archive");
    const fs::path folder = scratch.Dir() / "REC1";
    const std::vector<std::string> old = {"2020-01-01_00-00-00.mp3", "2020-01-01_00-05-00.mp3",
                                          "2020-01-01_00-10-00.mp3"};
    const auto makeAll = [&] {
        for (const std::string& name : old)
            WriteSegment(folder, name, "abc");
        // This recording is not past the limit, so it is not among the three reported as kept.
        WriteSegment(folder, "2099-01-01_00-00-00.mp3", "newest");
    };
    const TRetJob job{1, folder.string(), 30, true};

    // Never looked at by the archive: everything stays.
    makeAll();
    // Nothing is deleted, so the line about kept recordings is the only one.
    EXPECT_EQ(RunRetentionJobs({job}, nullptr),
              (std::vector<std::string>{FormatRetentionKeptLine(1, 30, 3)}));
    for (const std::string& name : old)
        EXPECT_TRUE(fs::exists(folder / name)) << name;

    // One still queued, one copied, one not looked at yet.
    ASSERT_TRUE(WriteArchiveQueueFile(folder.string(), {true, "2020-01-01_00-10-00.mp3", {"2020-01-01_00-00-00.mp3"}}));
    // old[0] is queued and old[2] is the horizon itself, so two are kept. old[1] lies before the
    // horizon and is not queued, so it goes. The files were written moments ago, so the age comes
    // from the name.
    const std::vector<std::string> lines = RunRetentionJobs({job}, nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], FormatRetentionKeptLine(1, 30, 2));
    EXPECT_TRUE(fs::exists(folder / old[0]));
    EXPECT_FALSE(fs::exists(folder / old[1]));
    EXPECT_TRUE(fs::exists(folder / old[2]));

    // The jobs of a configuration: an accepted destination keeps, a refused one does not.
    TZORAppConfig config = DefaultAppConfig(scratch.Path());
    config.Slots[0].ReplicateTo = "arquivo:emissora/rec1";
    config.Slots[1] = {true, 5, 128, "/r2", 7, "-x"};
    config.Slots[2] = {false, 5, 128, "/r3", 7, ""};
    const std::vector<TRetJob> jobs = RetentionJobsFor(config);
    // Every slot here gets a job, whether or not it replicates. An empty destination passes the
    // check above but must not keep recordings, since no copy would ever release them.
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_TRUE(jobs[0].KeepForArchive);
    EXPECT_FALSE(jobs[1].KeepForArchive);
    EXPECT_FALSE(jobs[2].KeepForArchive);
    config.RcloneConfigPath = "-c"; // a refused config file: no recorder copies anything
    // The destination of this slot is still valid; the refused config path alone turns keeping
    // off.
    EXPECT_FALSE(RetentionJobsFor(config)[0].KeepForArchive);

    // Without Replicar the queue means nothing to the retention.
    RunRetentionJobs({{1, folder.string(), 30, false}}, nullptr);
    // The folder and its queue file are unchanged and only the job's last flag differs, so the
    // queued recording and the one at the horizon now go too.
    EXPECT_FALSE(fs::exists(folder / old[0]));
    EXPECT_FALSE(fs::exists(folder / old[2]));
}

} // namespace
