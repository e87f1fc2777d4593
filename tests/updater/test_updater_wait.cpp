// ZORUpdater's wait for the main program to end before it installs.
#include "uUpdaterTestSupport.h"

namespace {

// A child process that ends after Ms milliseconds.
pid_t StartProcessEndingAfter(int Ms)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // usleep counts microseconds: 1200 ms becomes 1200000.
        usleep(static_cast<useconds_t>(Ms) * 1000);
        // _exit skips the exit handlers and buffered output the child inherited from the test
        // process.
        _exit(0);
    }
    return pid;
}

class UpdaterWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        Box = std::make_unique<TUpdaterSandbox>("updater-wait");
        ASSERT_TRUE(BuildZip(Box->Package, {{"ZOR_Audio.so", "new audio"}}));
    }
    std::unique_ptr<TUpdaterSandbox> Box;
};

TEST_F(UpdaterWait, EndedOrUnreadableProcessIdIsNotWaitedFor)
{
    const pid_t ended = StartProcessEndingAfter(0);
    // Reaping the child releases its id; unreaped, it would stay a zombie that still holds it.
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    for (const std::string& pid : {std::to_string(ended), std::string("abc"), std::string("-1"), std::string("")}) {
        SCOPED_TRACE(pid);
        // Without this reset the new sandbox would be built first, and the old one's destructor
        // would then delete the folder they share.
        Box.reset(); // its folder has the same name
        Box = std::make_unique<TUpdaterSandbox>("updater-wait");
        ASSERT_TRUE(BuildZip(Box->Package, {{"ZOR_Audio.so", "new audio"}}));
        const TUpdaterRun run = Box->Run(Box->StandardArgs(pid));
        EXPECT_EQ(run.Stderr, "");
        EXPECT_LT(run.Elapsed, std::chrono::milliseconds(3000));
        EXPECT_EQ(ReadFileBytes(Box->InstallDir / "ZOR_Audio.so"), "new audio");
    }
}

TEST_F(UpdaterWait, InstallsOnlyAfterTheProgramHasEnded)
{
    // The child is reaped only after Run returns, so once it ends it is a zombie whose id still
    // exists; the updater has to count that as ended to install.
    const pid_t main = StartProcessEndingAfter(1200);
    // Run starts its clock when the child may already be sleeping, so the lower bound below is
    // 1500 ms, a little under 1200 + 400.
    const TUpdaterRun run = Box->Run(Box->StandardArgs(std::to_string(main)));
    waitpid(main, nullptr, 0);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr, "");
    // The program's run plus the 400 ms pause.
    EXPECT_GE(run.Elapsed, std::chrono::milliseconds(1500));
    EXPECT_EQ(ReadFileBytes(Box->InstallDir / "ZOR_Audio.so"), "new audio");
    EXPECT_EQ(Box->WaitForStarts(), "v1 args=0 cwd=" + Box->InstallDir.string() + "\n");
}

TEST_F(UpdaterWait, ProgramStillRunningAfterThirtySecondsIsLeftAlone)
{
    // Sixty seconds outlasts the updater's thirty-second wait, so the child cannot end by itself
    // during it.
    const pid_t main = StartProcessEndingAfter(60000);
    const TUpdaterRun run = Box->Run(Box->StandardArgs(std::to_string(main)));
    // Killing the child first keeps waitpid from sitting out the rest of its sleep.
    kill(main, SIGKILL);
    waitpid(main, nullptr, 0);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr,
              "ZOR Ravelo \u2014 Atualização: O ZOR Ravelo não encerrou a tempo para aplicar a atualização.\n");
    EXPECT_GE(run.Elapsed, std::chrono::milliseconds(30000));
    EXPECT_FALSE(fs::exists(Box->InstallDir / "ZOR_Audio.so"));
    EXPECT_FALSE(fs::exists(Box->Work / "Stage"));
    // ProgramStarted pauses before it looks, so a slightly late start would still be noticed.
    EXPECT_FALSE(Box->ProgramStarted());
}

} // namespace
