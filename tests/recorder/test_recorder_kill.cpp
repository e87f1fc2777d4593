// A recording process killed with SIGKILL: the closed segment decodes completely and the
// open one, which never got its information frame, still decodes the audio written before
// the kill. The next recording in that folder first finishes what the kill left: the open
// file gets its information frame, a file that holds no audio frame is removed, and nothing
// else is touched.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RecorderHarness.h"
#include "uInfoFrame.h"
#include "uTestFiles.h"
#include "uZORErrors.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs the kill child on Folder until it says "ready", then kills it; false on a failure.
::testing::AssertionResult RecordAndKill(const std::string& Folder)
{
    int out[2];
    if (pipe(out) != 0)
        return ::testing::AssertionFailure() << "pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string child = std::string(ZOR_TEST_BINDIR) + "/recorder_kill_child";
    char* argv[] = {const_cast<char*>(child.c_str()), const_cast<char*>(Folder.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, child.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return ::testing::AssertionFailure() << "posix_spawn " << spawned;
    }

    std::string said;
    pollfd pfd{out[0], POLLIN, 0};
    while (said.find('\n') == std::string::npos && poll(&pfd, 1, 120000) > 0) {
        char buf[64];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        said.append(buf, size_t(n));
    }
    close(out[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (said != "ready\n")
        return ::testing::AssertionFailure() << "child said \"" << said << "\"";
    if (!WIFSIGNALED(status))
        return ::testing::AssertionFailure() << "child ended by itself";
    return ::testing::AssertionSuccess();
}

void Write(const std::string& Path, const std::string& Data)
{
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Data;
}

// The first Frames frames of an MP3 file's bytes (the first one included).
std::string Frames(const std::string& Data, int Frames)
{
    size_t at = 0;
    for (int i = 0; i < Frames && at + 4 <= Data.size(); ++i)
        at += Mp3FrameBytes(Mp3HeaderAt(reinterpret_cast<const uint8_t*>(Data.data()) + at));
    return Data.substr(0, at);
}

TEST(RecorderKilled, ClosedFilesAreCompleteAndTheOpenOneIsPlayable)
{
    TZORScratchFolder tmp;
    const std::string folder = tmp.Sub("rec");
    ASSERT_TRUE(RecordAndKill(folder));

    const auto files = ListMp3(folder);
    ASSERT_EQ(files.size(), 2u);
    std::string error;
    std::vector<int16_t> pcm;
    ASSERT_TRUE(DecodeMp3(files[0], pcm, error)) << error;
    EXPECT_EQ(pcm.size() / 2, 2646000u);
    EXPECT_GT(SnrAgainstSignal(pcm, 0), 15.0);
    // 10 s had gone into the open file; at least everything older than 5 s must be there.
    ASSERT_TRUE(DecodeMp3(files[1], pcm, error)) << error;
    EXPECT_GE(pcm.size() / 2, 5u * 44100);
    EXPECT_LE(pcm.size() / 2, 11u * 44100);
}

// A finished file of one audio frame whose Info frame gives no sample: what a stop right
// after the start left before such files were removed at their close.
std::string FinishedWithoutASample(const std::string& Closed)
{
    const std::string two = Frames(Closed, 2);
    const auto* bytes = reinterpret_cast<const uint8_t*>(two.data());
    const uint32_t header = Mp3HeaderAt(bytes);
    const size_t first = Mp3FrameBytes(header);
    TInfoFields fields;
    ReadInfoFrame(bytes, first, fields);
    fields.Frames = 1;
    fields.Bytes = uint32_t(two.size());
    fields.EncoderDelay = 576;
    fields.Padding = 576;
    const std::vector<uint8_t> info = BuildInfoFrameAs(header, fields);
    return std::string(info.begin(), info.end()) + two.substr(first);
}

// Besides the file the kill left open, the folder gets what a kill a few milliseconds after
// a segment boundary leaves (a file still empty, one with only its placeholder frame, one
// with a few frames and a torn last one), a finished file that gives no sample, and things
// that must stay as they are.
TEST(RecorderKilled, NextRecordingFinishesWhatTheKillLeft)
{
    TZORScratchFolder tmp;
    const std::string folder = tmp.Sub("rec");
    ASSERT_TRUE(RecordAndKill(folder));
    const auto killed = ListMp3(folder);
    ASSERT_EQ(killed.size(), 2u);
    const std::string closed = ReadFileBytes(killed[0]);
    const std::string open = ReadFileBytes(killed[1]);
    ASSERT_EQ(InfoFrameSamples(killed[1]), -1);  // still the placeholder

    const std::string placeholder = Frames(open, 1);
    const std::string empty = folder + "/2020-01-01_00-00-00.mp3";
    const std::string onlyPlaceholder = folder + "/2020-01-01_00-00-01.mp3";
    const std::string torn = folder + "/2020-01-01_00-00-01_01.mp3";
    Write(empty, "");
    Write(onlyPlaceholder, placeholder);
    Write(torn, Frames(open, 11) + open.substr(Frames(open, 11).size(), 100));
    const std::string noSample = folder + "/2020-01-01_00-00-05.mp3";
    Write(noSample, FinishedWithoutASample(closed));
    ASSERT_EQ(InfoFrameSamples(noSample), 0);
    // Left alone: another name, a link, a file below the folder, a file that is no MP3.
    const std::string otherName = folder + "/notes.mp3";
    const std::string outside = tmp.Sub("outside.mp3");
    const std::string link = folder + "/2020-01-01_00-00-02.mp3";
    const std::string below = folder + "/sub/2020-01-01_00-00-03.mp3";
    const std::string text = folder + "/2020-01-01_00-00-04.mp3";
    Write(otherName, placeholder);
    Write(outside, placeholder);
    fs::create_symlink(outside, link);
    fs::create_directories(folder + "/sub");
    Write(below, placeholder);
    Write(text, "no mp3");

    TRecorderModule mod;
    TEventLog log;
    std::string error;
    ASSERT_TRUE(mod.Load(error)) << error;
    mod.RecSetEventCallback(&TEventLog::Callback, &log);
    ASSERT_EQ(mod.RecInitialize(LibraryFolder().c_str()), ERR_OK);
    ASSERT_EQ(mod.Configure(0, true, 1, 128, folder), ERR_OK);
    ASSERT_EQ(mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE), ERR_OK);
    TPacedPush push;
    push.Module = &mod;
    push.Log = &log;
    ASSERT_TRUE(push.Push(0, 44100, error)) << error;
    ASSERT_TRUE(PollUntil([&] { return mod.Status(0).ElapsedSeconds == 1; }));
    ASSERT_EQ(mod.RecStopAll(ZOR_STOP_REASON_USER), ERR_OK);
    mod.RecShutdown();
    mod.Unload();

    const auto events = log.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Code, ZOR_REC_EVENT_FILE_CREATED);
    EXPECT_EQ(events[1].Code, ZOR_REC_EVENT_FILE_CLOSED);
    std::vector<int16_t> pcm;
    ASSERT_TRUE(DecodeMp3(events[1].Detail, pcm, error)) << error;
    EXPECT_EQ(pcm.size() / 2, 44100u);

    EXPECT_EQ(ReadFileBytes(killed[0]), closed);
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_FALSE(fs::exists(onlyPlaceholder));
    EXPECT_FALSE(fs::exists(noSample));
    // The open file: an information frame for the frames it holds, in the placeholder's
    // place; the audio from the first sample, aligned with what was recorded.
    // Its last frame was still waiting for the encoder's next bytes: it is cut off.
    const std::string finished = ReadFileBytes(killed[1]);
    ASSERT_LE(finished.size(), open.size());
    EXPECT_GT(finished.size() + placeholder.size(), open.size());
    EXPECT_EQ(finished.substr(placeholder.size()), open.substr(placeholder.size(), finished.size() - placeholder.size()));
    ASSERT_TRUE(DecodeMp3(killed[1], pcm, error)) << error;
    EXPECT_EQ(int64_t(pcm.size() / 2), InfoFrameSamples(killed[1]));
    EXPECT_GE(pcm.size() / 2, 5u * 44100);
    EXPECT_GT(SnrAgainstSignal(pcm, 2646000), 15.0);
    // Ten whole frames; the torn one is cut off.
    EXPECT_EQ(ReadFileBytes(torn).size(), Frames(open, 11).size());
    EXPECT_EQ(InfoFrameSamples(torn), 10 * 1152 - 576 - 529);
    EXPECT_EQ(DecodedFrames(torn, error), 10 * 1152 - 576 - 529) << error;

    EXPECT_EQ(ReadFileBytes(otherName), placeholder);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(outside), placeholder);
    EXPECT_EQ(ReadFileBytes(below), placeholder);
    EXPECT_EQ(ReadFileBytes(text), "no mp3");
    EXPECT_EQ(ListMp3(folder).size(), 7u);  // the two killed, torn, the new one, three left alone
}

} // namespace
