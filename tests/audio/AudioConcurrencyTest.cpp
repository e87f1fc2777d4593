// The audio module's threads at once: the capture thread, the watchdog (silence and device
// events) and the main thread's calls, with PCM and status callbacks that call back into
// the module. Runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include "AudioServerTest.h"

namespace {

// Runs Work on its own thread; a call that does not return in time is a deadlock, and a
// deadlocked test cannot be unwound, so the process ends with the reason.
void WithinOrAbort(const char* What, uint64_t TimeoutMs, std::function<void()> Work)
{
    auto done = std::async(std::launch::async, std::move(Work));
    if (done.wait_for(std::chrono::milliseconds(TimeoutMs)) != std::future_status::ready) {
        fprintf(stderr, "deadlock: %s did not return within %llu ms\n", What,
                static_cast<unsigned long long>(TimeoutMs));
        std::_Exit(3);
    }
    done.get();
}

// Module exports called from inside the callbacks, as the main program's handlers may.
struct TReentrantCalls {
    TAudioModule* Module = nullptr;
    std::atomic<uint64_t> PcmCalls{0};
    std::atomic<uint64_t> StatusCalls{0};
    // Set on entry; with a delay, a stop issued meanwhile waits for this very call.
    std::atomic<bool> Entered{false};
    uint32_t DelayMs = 0;

    static void Pcm(const void*, uint32_t, uint16_t, uint16_t, uint16_t, void* User)
    {
        auto* self = static_cast<TReentrantCalls*>(User);
        self->Entered = true;
        if (self->DelayMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(self->DelayMs));
        float p, r;
        int32_t state;
        self->Module->AudioGetLevels(&p, nullptr, &r, nullptr);
        self->Module->AudioGetState(&state);
        self->PcmCalls++;
    }
    static void Status(int32_t, int32_t, const char16_t*, void* User)
    {
        auto* self = static_cast<TReentrantCalls*>(User);
        int32_t state;
        float p;
        self->Module->AudioGetState(&state);
        self->Module->AudioGetLevels(&p, nullptr, nullptr, nullptr);
        self->StatusCalls++;
    }
};

using AudioConcurrency = AudioServerTest;

TEST_F(AudioConcurrency, PcmCallbackCallingTheModuleDoesNotDeadlockAStop)
{
    TReentrantCalls calls;
    calls.Module = Module.get();
    calls.DelayMs = 100;
    Module->AudioSetPcmCallback(&TReentrantCalls::Pcm, &calls);
    Module->AudioSetStatusCallback(&TReentrantCalls::Status, &calls);
    WithinOrAbort("a stop while the PCM callback calls the module", 20000, [&] {
        for (int i = 0; i < 5; ++i) {
            calls.Entered = false;
            ASSERT_EQ(Module->AudioStartCapture(Tone, -1, 0), ERR_OK);
            ASSERT_TRUE(WaitUntil([&] { return calls.Entered.load(); }, 5000));
            // The callback is asleep inside its block; the stop must wait for it, and the
            // callback's own calls must not wait for the stop.
            ASSERT_EQ(Module->AudioStopCapture(0), ERR_OK);
        }
    });
    EXPECT_EQ(calls.StatusCalls.load(), 10u);
}

// Capture with stalls filled by the watchdog, losses and returns, while the main thread
// lists, validates and restarts, and a "timer" thread reads levels and state and swaps
// the PCM callback.
TEST_F(AudioConcurrency, CaptureWatchdogAndCallsAtOnce)
{
    TReentrantCalls calls;
    calls.Module = Module.get();
    Module->AudioSetPcmCallback(&TReentrantCalls::Pcm, &calls);
    Module->AudioSetStatusCallback(&TReentrantCalls::Status, &calls);
    const int32_t monitor = DeviceOfSource(TPulseFixture::NullSinkMonitorName);
    ASSERT_GE(monitor, 0);

    std::atomic<bool> stop{false};
    std::thread timer([&] {
        while (!stop) {
            float pl, pr, rl, rr;
            int32_t state;
            Module->AudioGetLevels(&pl, &pr, &rl, &rr);
            Module->AudioGetState(&state);
            Module->AudioSetPcmCallback(&TReentrantCalls::Pcm, &calls);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    WithinOrAbort("concurrent capture, watchdog and calls", 120000, [&] {
        ASSERT_EQ(Module->AudioStartCapture(Tone, -1, 0), ERR_OK);
        // A stall: the watchdog delivers silence while the main thread queries.
        ASSERT_TRUE(Pulse.SuspendSource(TPulseFixture::ToneSourceName, true));
        const uint64_t deadline = NowMs() + 2500;
        while (NowMs() < deadline) {
            int32_t count;
            char16_t name[64];
            ZORBool enabled, isDefault;
            Module->AudioGetDeviceCount(&count);
            Module->AudioGetDeviceInfo(Tone, name, 64, &enabled, &isDefault);
            Module->AudioGetInputCount(Tone, &count);
            Module->AudioGetInputInfo(Tone, 0, name, 64, &enabled);
            Module->AudioValidateDevice(monitor, 0);  // -204 while capturing
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(Pulse.SuspendSource(TPulseFixture::ToneSourceName, false));

        // A loss and a return while the main thread keeps calling.
        ASSERT_TRUE(Pulse.UnplugSource(TPulseFixture::ToneSourceName));
        ASSERT_TRUE(WaitUntil([&] {
            Module->AudioValidateDevice(monitor, 0);
            return Module->State() == ZOR_AUDIO_STATE_LOST;
        }, 5000));
        ASSERT_TRUE(Pulse.PlugSource(TPulseFixture::ToneSourceName));
        ASSERT_TRUE(WaitUntil([&] {
            int32_t count;
            Module->AudioGetInputCount(monitor, &count);
            return Module->State() == ZOR_AUDIO_STATE_IDLE;
        }, 8000));

        // Quick restarts between the two devices, in and out of test mode.
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(Module->AudioStartCapture(i % 2 ? monitor : Tone, -1, i % 3 == 0), ERR_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_EQ(Module->AudioStopCapture(i % 2), ERR_OK);
        }
    });
    stop = true;
    timer.join();
    EXPECT_GT(calls.PcmCalls.load(), 0u);
}

// Shutdown while capturing ends every thread of the module and the layer and closes every
// descriptor they opened, however often it is repeated.
TEST(AudioModuleShutdown, EndsEveryThreadAndDescriptor)
{
    TPulseFixture pulse;
    ASSERT_TRUE(pulse.Start()) << pulse.LastError();
    TAudioModule m;
    const std::u16string tone = Utf8ToUtf16(TPulseFixture::ToneSourceDescription);
    const int threadsBefore = CountProcEntries("/proc/self/task");
    const int fdsBefore = CountProcEntries("/proc/self/fd");
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(m.InitializeDefault(), ERR_OK);
        int32_t device = -1;
        ASSERT_TRUE(WaitUntil([&] { return (device = m.FindDevice(tone)) >= 0; }, 5000));
        ASSERT_EQ(m.AudioStartCapture(device, -1, 0), ERR_OK);
        EXPECT_GT(CountProcEntries("/proc/self/task"), threadsBefore);
        EXPECT_EQ(m.AudioShutdown(), ERR_OK);
        EXPECT_EQ(m.State(), ZOR_AUDIO_STATE_IDLE);
        EXPECT_TRUE(WaitUntil([&] { return CountProcEntries("/proc/self/task") == threadsBefore; }, 3000))
            << CountProcEntries("/proc/self/task") << " threads, " << threadsBefore << " before";
        EXPECT_EQ(CountProcEntries("/proc/self/fd"), fdsBefore);
    }
}

// A process that ends while capturing, without calling the shutdown, ends cleanly: the
// module's unload runs the shutdown (watchdog, capture and library stopped in order).
// Its own process, because the sound client library refuses to work in a forked child.
TEST(AudioModuleShutdown, ProcessExitWhileCapturing)
{
    TPulseFixture pulse;
    ASSERT_TRUE(pulse.Start()) << pulse.LastError();
    const std::string probe = std::string(ZOR_TEST_BINDIR) + "/AudioExitProbe";
    char* const argv[] = {const_cast<char*>(probe.c_str()), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, probe.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 15000))
        << "the process did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
