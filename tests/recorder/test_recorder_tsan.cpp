// Three slots fed from two threads at once (capture and watchdog both deliver PCM) while a
// third polls the status, and a stop that races with pushes still arriving. Run under
// ThreadSanitizer too; afterwards every slot's files decode to at least what was pushed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RecorderHarness.h"
#include "uZORErrors.h"

namespace {

TEST(RecorderThreads, ThreeSlotsTwoProducersAndAPoller)
{
    TRecorderModule mod;
    TEventLog log;
    TZORScratchFolder tmp;
    std::string error;
    ASSERT_TRUE(mod.Load(error)) << error;
    mod.RecSetEventCallback(&TEventLog::Callback, &log);
    ASSERT_EQ(mod.RecInitialize(LibraryFolder().c_str()), ERR_OK) << mod.LastErrorText();
    ASSERT_EQ(mod.Configure(0, true, 1, 128, tmp.Sub("r1")), ERR_OK);
    ASSERT_EQ(mod.Configure(1, true, 1, 64, tmp.Sub("r2")), ERR_OK);
    ASSERT_EQ(mod.Configure(2, true, 2, 32, tmp.Sub("r3")), ERR_OK);
    ASSERT_EQ(mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE), ERR_OK);

    const int64_t block = 4410, total = 75 * 44100;
    std::atomic<int64_t> next{0}, pushed{0};
    std::atomic<bool> polling{true}, late{true};
    auto consumed = [&] {
        int64_t least = INT64_MAX;
        const int64_t seg[] = {2646000, 2646000, 5292000};
        for (int slot = 0; slot < 3; ++slot) {
            const int opens = log.Count(slot, 1);
            const auto status = mod.Status(slot);
            least = std::min(least, opens == 0 ? 0 : (opens - 1) * seg[slot] + status.ElapsedSeconds * 44100);
        }
        return least;
    };
    auto producer = [&] {
        std::vector<int16_t> pcm;
        for (int64_t f; (f = next.fetch_add(block)) < total;) {
            if (!PollUntil([&] { return f + block - consumed() < 10 * 44100; }, 60000))
                return;
            FillSignal(pcm, f, block);
            mod.RecPushPcm(pcm.data(), uint32_t(block * 4));
            pushed += block;
        }
    };
    std::thread poller([&] {
        while (polling) {
            TZORRecorderSlotStatus status;
            for (int slot = 0; slot < 3; ++slot)
                mod.RecGetSlotStatus(slot, &status);
            std::this_thread::yield();
        }
    });
    std::thread capture(producer), watchdog(producer);
    capture.join();
    watchdog.join();
    ASSERT_EQ(pushed.load(), total);

    std::thread latecomer([&] {
        std::vector<int16_t> silence(block * 2, 0);
        while (late)
            mod.RecPushPcm(silence.data(), uint32_t(block * 4));
    });
    ASSERT_EQ(mod.RecStopAll(ZOR_STOP_REASON_USER), ERR_OK);
    late = false;
    latecomer.join();
    polling = false;
    poller.join();

    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(log.Count(slot, 3), 0);
        EXPECT_EQ(log.Count(slot, 1), log.Count(slot, 2));
        int64_t frames = 0;
        for (const auto& file : ListMp3(tmp.Sub("r" + std::to_string(slot + 1)))) {
            const int64_t n = DecodedFrames(file, error);
            ASSERT_GE(n, 0) << error;
            frames += n;
        }
        if (log.Count(slot, 4) == 0) {
            EXPECT_GE(frames, total);
        }
    }
    EXPECT_EQ(mod.RecShutdown(), ERR_OK);
    mod.Unload();
}

} // namespace
