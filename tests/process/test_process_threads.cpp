// The wait for the threads started after the program began: a detached thread still ending is
// waited for, a thread that outlives the bound ends the wait at the bound, the threads that
// ran before are not waited for, and at exit every step registered before the wait (the leak
// check of a sanitizer build is one) sees only the threads the program began with; a forked
// child and a thread that ends the process itself do not wait.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "uZORProcessThreads.h"

namespace {

using namespace std::chrono_literals;

// A thread that runs until released.
class THeldThread {
public:
    THeldThread()
        : FThread([this] {
              std::unique_lock<std::mutex> lock(FM);
              FCv.wait(lock, [this] { return FReleased; });
          })
    {
    }
    ~THeldThread()
    {
        {
            const std::lock_guard<std::mutex> lock(FM);
            FReleased = true;
        }
        FCv.notify_all();
        FThread.join();
    }

private:
    std::mutex FM;
    std::condition_variable FCv;
    bool FReleased = false;
    std::thread FThread;
};

double SecondsSince(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// The threads of the death test's child when it began (a sanitizer's own thread among them).
std::vector<pid_t> GChildFirstThreads;

void ReportThreadsAtTheEnd()
{
    const bool same = ZORProcessThreadIds() == GChildFirstThreads;
    std::fprintf(stderr, "only the first threads at the end: %s\n", same ? "yes" : "no");
}

} // namespace

TEST(ProcessThreads, TheWaitEndsWhenTheLaterThreadsAreGoneOrAtTheBound)
{
    std::thread([] {}).join(); // a sanitizer's own thread starts with the first one
    const std::vector<pid_t> first = ZORProcessThreadIds();
    ASSERT_FALSE(first.empty());

    // Detached, as Qt's threads are: nothing joins it, the wait sees it go.
    std::thread([] { std::this_thread::sleep_for(300ms); }).detach();
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ZORWaitForThreadsOutside(first, 5s));
    EXPECT_GE(SecondsSince(start), 0.25);
    EXPECT_EQ(ZORProcessThreadIds(), first);

    {
        const THeldThread held;
        start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ZORWaitForThreadsOutside(first, 200ms));
        EXPECT_GE(SecondsSince(start), 0.19);

        // A thread that ran before the snapshot is not waited for.
        const std::vector<pid_t> withHeld = ZORProcessThreadIds();
        EXPECT_EQ(withHeld.size(), first.size() + 1);
        start = std::chrono::steady_clock::now();
        EXPECT_TRUE(ZORWaitForThreadsOutside(withHeld, 5s));
        EXPECT_LT(SecondsSince(start), 1.0);
    }
}

TEST(ProcessThreadsDeathTest, AtExitTheStepsRegisteredBeforeTheWaitSeeOnlyTheFirstThreads)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::thread([] {}).join(); // a sanitizer's own thread starts with the first one
            GChildFirstThreads = ZORProcessThreadIds();
            // Registered first, so it runs last: where a sanitizer's leak check runs.
            std::atexit(ReportThreadsAtTheEnd);
            ZORWaitAtExitForLaterThreads(5s);
            std::thread([] { std::this_thread::sleep_for(300ms); }).detach();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "only the first threads at the end: yes\n");
}

TEST(ProcessThreadsDeathTest, NeitherAForkedChildNorAThreadThatEndsTheProcessWaitsForItself)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            ZORWaitAtExitForLaterThreads(5s);
            const auto forked = std::chrono::steady_clock::now();
            const pid_t child = fork();
            if (child == 0)
                std::exit(0);
            waitpid(child, nullptr, 0);
            std::fprintf(stderr, "forked child ended at once: %s\n", SecondsSince(forked) < 2.0 ? "yes" : "no");
            std::thread([] { std::exit(0); }).join();
        },
        ::testing::ExitedWithCode(0), "forked child ended at once: yes\n");
    EXPECT_LT(SecondsSince(start), 3.0); // the bound is 5 s
}
