// The session end: each of the three signals, from any thread, runs the program's step once
// on the main thread; repeated signals and the session manager's request after it change
// nothing; a signal raised before any event loop is kept until one runs; a signal in a
// modal loop leaves the flag the program block checks before its message loop; a module
// thread blocked in a call is not interrupted; the previous handlers come back.
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "uQtApp.h"
#include "uQtWait.h"
#include "uSessionEnd.h"

namespace {

struct TStepLog {
    int Runs = 0;
    bool OnMainThread = true;
    void Run()
    {
        ++Runs;
        OnMainThread = OnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
};

// Nothing more happens within a short bounded wait (for checks that something stays off).
bool StaysAt(const TStepLog& Log, int Runs)
{
    return !WaitFor([&] { return Log.Runs != Runs; }, 300);
}

class SessionEnd : public ::testing::Test {
protected:
    void SetUp() override { ZOREnsureCoreApplication(); }
};

TEST_F(SessionEnd, EachSignalFromAnyThreadRunsTheStepOnceOnTheMainThread)
{
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        TStepLog log;
        TZORSessionEnd end([&] { log.Run(); });
        ASSERT_TRUE(end.Installed()) << end.ErrorText();

        // raise() on another thread runs the handler there, as a signal that lands on a
        // capture or writer thread does.
        std::thread([sig] { raise(sig); }).join();
        ASSERT_TRUE(WaitFor([&] { return log.Runs == 1; }));
        EXPECT_TRUE(log.OnMainThread);
        EXPECT_TRUE(end.Requested());

        // A second and third signal, and then the session manager: handled, harmless.
        raise(sig);
        raise(SIGTERM);
        end.Request();
        EXPECT_TRUE(StaysAt(log, 1));
    }
}

TEST_F(SessionEnd, TheSessionManagersRequestTakesTheSamePathAndLaterSignalsAreIgnored)
{
    TStepLog log;
    TZORSessionEnd end([&] { log.Run(); });
    ASSERT_TRUE(end.Installed()) << end.ErrorText();
    end.Request();
    EXPECT_EQ(log.Runs, 0) << "the step runs from the event loop, not inside the request";
    ASSERT_TRUE(WaitFor([&] { return log.Runs == 1; }));
    raise(SIGHUP);
    EXPECT_TRUE(StaysAt(log, 1));
}

TEST_F(SessionEnd, ASignalBeforeAnyEventLoopWaitsForTheFirstLoop)
{
    TStepLog log;
    TZORSessionEnd end([&] { log.Run(); });
    ASSERT_TRUE(end.Installed()) << end.ErrorText();
    raise(SIGTERM);
    EXPECT_EQ(log.Runs, 0);
    EXPECT_FALSE(end.Requested());
    ASSERT_TRUE(WaitFor([&] { return log.Runs == 1; }));
    EXPECT_TRUE(end.Requested());
}

TEST_F(SessionEnd, ASignalInAModalLoopEndsItAndLeavesTheFlagForTheMessageLoop)
{
    // The program block's start-up: a modal box runs its own loop before the message loop.
    QEventLoop box;
    TStepLog log;
    TZORSessionEnd end([&] {
        log.Run();
        box.quit(); // the window dismisses the box
        QCoreApplication::quit(); // does nothing: the message loop has not started
    });
    ASSERT_TRUE(end.Installed()) << end.ErrorText();
    bool timedOut = false;
    QTimer::singleShot(0, [] { raise(SIGTERM); });
    QTimer::singleShot(10000, [&] {
        timedOut = true;
        box.quit();
    });
    box.exec();
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(log.Runs, 1);
    EXPECT_TRUE(end.Requested()) << "the program block would enter a message loop nobody ends";
}

// The system call a thread is blocked in, from /proc (-1 when it runs or is unreadable).
long BlockedSyscall(pid_t Tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(Tid) + "/syscall");
    long nr = -1;
    if (!(f >> nr))
        return -1;
    return nr;
}

TEST_F(SessionEnd, AThreadBlockedInACallIsNotInterrupted)
{
    TStepLog log;
    TZORSessionEnd end([&] { log.Run(); });
    ASSERT_TRUE(end.Installed()) << end.ErrorText();

    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::atomic<pid_t> tid{0};
    ssize_t got = 0;
    int readErrno = 0;
    std::thread reader([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        char c;
        got = read(fds[0], &c, 1);
        readErrno = got < 0 ? errno : 0;
    });
    const pthread_t handle = reader.native_handle();
    ASSERT_TRUE(WaitFor([&] { return tid != 0 && BlockedSyscall(tid) == SYS_read; }));
    pthread_kill(handle, SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return log.Runs == 1; }));
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    reader.join();
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(got, 1) << "read failed with errno " << readErrno;
}

std::atomic<int> GFormerHandlerRuns{0};
void FormerHandler(int)
{
    GFormerHandlerRuns.fetch_add(1);
}

TEST_F(SessionEnd, ThePreviousHandlersComeBackAndOnlyOneObjectWatchesAtATime)
{
    struct sigaction former {}, saved[3];
    former.sa_handler = FormerHandler;
    sigemptyset(&former.sa_mask);
    const int sigs[3] = {SIGTERM, SIGHUP, SIGINT};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(sigaction(sigs[i], &former, &saved[i]), 0);

    {
        TStepLog log;
        TZORSessionEnd end([&] { log.Run(); });
        ASSERT_TRUE(end.Installed()) << end.ErrorText();
        TZORSessionEnd second([] {});
        EXPECT_FALSE(second.Installed());
        EXPECT_FALSE(second.ErrorText().empty());
        raise(SIGHUP);
        ASSERT_TRUE(WaitFor([&] { return log.Runs == 1; })) << "the first object still watches";
        EXPECT_EQ(GFormerHandlerRuns.load(), 0);
    }
    for (const int sig : sigs)
        raise(sig);
    EXPECT_EQ(GFormerHandlerRuns.load(), 3);

    for (int i = 0; i < 3; ++i)
        sigaction(sigs[i], &saved[i], nullptr);
}

} // namespace
