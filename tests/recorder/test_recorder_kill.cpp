// A recording process killed with SIGKILL: the closed segment decodes completely and the
// open one, which never got its information frame, still decodes the audio written before
// the kill.
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RecorderHarness.h"

extern char** environ;

namespace {

TEST(RecorderKilled, ClosedFilesAreCompleteAndTheOpenOneIsPlayable)
{
    TTempDir tmp;
    const std::string folder = tmp.Sub("rec");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string child = std::string(ZOR_TEST_BINDIR) + "/recorder_kill_child";
    char* argv[] = {const_cast<char*>(child.c_str()), const_cast<char*>(folder.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, child.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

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
    ASSERT_EQ(said, "ready\n");
    ASSERT_TRUE(WIFSIGNALED(status));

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

} // namespace
