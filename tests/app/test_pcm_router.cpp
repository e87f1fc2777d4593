// The PCM router: the same block, uncopied, to the recorder and the loudness record while
// recording and to the detector while it is on and no audio test runs; nothing without a
// router or a bound entry. The recorder's events reach the loudness record on the
// writer's thread, before any window exists.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "uController.h"
#include "uPcmRouter.h"

namespace {

struct TSeen {
    int Pushes = 0, Detections = 0, Loudness = 0;
    const void* LoudData = nullptr;
    uint32_t LoudLen = 0;
    std::vector<std::pair<int32_t, int32_t>> LoudEvents;
    const void* PushData = nullptr;
    const void* DetData = nullptr;
    uint32_t PushLen = 0, DetLen = 0;
    uint16_t Rate = 0, Channels = 0, Bits = 0;
} Seen;

int32_t FakePush(const void* Data, uint32_t ByteLen)
{
    ++Seen.Pushes;
    Seen.PushData = Data;
    Seen.PushLen = ByteLen;
    return 0;
}

int32_t FakeDetect(const void* Data, uint32_t ByteLen, uint16_t Rate, uint16_t Channels, uint16_t Bits)
{
    ++Seen.Detections;
    Seen.DetData = Data;
    Seen.DetLen = ByteLen;
    Seen.Rate = Rate;
    Seen.Channels = Channels;
    Seen.Bits = Bits;
    return 0;
}

int32_t FakeLoudPush(const void* Data, uint32_t ByteLen)
{
    ++Seen.Loudness;
    Seen.LoudData = Data;
    Seen.LoudLen = ByteLen;
    return 0;
}

int32_t FakeLoudEvent(int32_t Slot, int32_t Code, const char16_t*)
{
    Seen.LoudEvents.emplace_back(Slot, Code);
    return 0;
}

} // namespace

TEST(PcmRouter, PassesTheSameBlockByTheThreeFlags)
{
    TZORModules modules;
    modules.RecPushPcm = FakePush;
    modules.DetProcessPcm = FakeDetect;
    modules.LoudPushPcm = FakeLoudPush;
    TZORPcmRouter router;
    router.Bind(modules);
    const int16_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    const struct {
        bool Recording, DetectorOn, AudioTest;
        int Pushes, Detections;
    } cases[] = {
        {false, false, false, 0, 0}, {true, false, false, 1, 0}, {false, true, false, 0, 1},
        {true, true, false, 1, 1},
        // The detector hears nothing of the audio test.
        {false, true, true, 0, 0},  {true, true, true, 1, 0},
    };
    for (const auto& c : cases) {
        Seen = {};
        router.Recording = c.Recording;
        router.DetectorOn = c.DetectorOn;
        router.AudioTest = c.AudioTest;
        PcmRouterCallback(block, sizeof block, ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE,
                          &router);
        EXPECT_EQ(Seen.Pushes, c.Pushes) << c.Recording << c.DetectorOn << c.AudioTest;
        EXPECT_EQ(Seen.Detections, c.Detections) << c.Recording << c.DetectorOn << c.AudioTest;
        // The loudness record measures exactly what the recorder gets.
        EXPECT_EQ(Seen.Loudness, c.Pushes) << c.Recording << c.DetectorOn << c.AudioTest;
        if (c.Pushes) {
            EXPECT_EQ(Seen.PushData, block);
            EXPECT_EQ(Seen.PushLen, sizeof block);
            EXPECT_EQ(Seen.LoudData, block);
            EXPECT_EQ(Seen.LoudLen, sizeof block);
        }
        if (c.Detections) {
            EXPECT_EQ(Seen.DetData, block);
            EXPECT_EQ(Seen.DetLen, sizeof block);
            EXPECT_EQ(Seen.Rate, ZOR_PCM_SAMPLE_RATE);
            EXPECT_EQ(Seen.Channels, ZOR_PCM_CHANNELS);
            EXPECT_EQ(Seen.Bits, ZOR_PCM_BITS_PER_SAMPLE);
        }
    }

    // No router, or entries not bound: nothing is called.
    Seen = {};
    PcmRouterCallback(block, sizeof block, ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE,
                      nullptr);
    TZORPcmRouter unbound;
    unbound.Recording = true;
    unbound.DetectorOn = true;
    PcmRouterCallback(block, sizeof block, ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE,
                      &unbound);
    EXPECT_EQ(Seen.Pushes + Seen.Detections + Seen.Loudness, 0);
}

TEST(PcmRouter, RecorderEventsReachTheLoudnessRecordWithoutAWindow)
{
    ASSERT_EQ(MainFormHandle.load(), 0u);
    TZORModules modules;
    modules.LoudRecorderEvent = FakeLoudEvent;
    TZORPcmRouter router;
    router.Bind(modules);
    Seen = {};
    RecorderEventCallback(2, ZOR_REC_EVENT_FILE_CLOSED, 0, u"/x/a.mp3", &router);
    RecorderEventCallback(0, ZOR_REC_EVENT_FATAL, -304, nullptr, &router);
    const std::vector<std::pair<int32_t, int32_t>> expected = {{2, ZOR_REC_EVENT_FILE_CLOSED},
                                                               {0, ZOR_REC_EVENT_FATAL}};
    EXPECT_EQ(Seen.LoudEvents, expected);
    // Without the module, or without a router, only the window would hear of it.
    TZORPcmRouter unbound;
    RecorderEventCallback(0, ZOR_REC_EVENT_FILE_CREATED, 0, u"/x/b.mp3", &unbound);
    RecorderEventCallback(0, ZOR_REC_EVENT_FILE_CREATED, 0, u"/x/b.mp3", nullptr);
    EXPECT_EQ(Seen.LoudEvents.size(), 2u);
}

TEST(PcmRouter, UnloadingTheModulesUnbindsItFirst)
{
    const int16_t block[8] = {};
    TZORPcmRouter router;
    {
        TZORModules modules;
        modules.RecPushPcm = FakePush;
        modules.DetProcessPcm = FakeDetect;
        router.Bind(modules);
        router.Recording = true;
        router.DetectorOn = true;
        Seen = {};
        PcmRouterCallback(block, sizeof(block), ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS,
                          ZOR_PCM_BITS_PER_SAMPLE, &router);
        EXPECT_EQ(Seen.Pushes, 1);
        modules.UnloadAll();
        EXPECT_EQ(router.RecPushPcm.load(), nullptr);
        EXPECT_EQ(router.DetProcessPcm.load(), nullptr);
        Seen = {};
        PcmRouterCallback(block, sizeof(block), ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS,
                          ZOR_PCM_BITS_PER_SAMPLE, &router);
        EXPECT_EQ(Seen.Pushes, 0);
        EXPECT_EQ(Seen.Detections, 0);
        router.Bind(modules); // bound again, then the modules go first
    }
    // The modules' end unbound the router, which outlives them; nothing points back.
    EXPECT_EQ(router.RecPushPcm.load(), nullptr);
}
