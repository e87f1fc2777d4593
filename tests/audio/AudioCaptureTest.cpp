// Capture against a private sound server: status events 1 and 2, PCM delivery and its
// format, metering of a known signal played into the null sink and captured from its
// monitor, test mode, and the levels after a stop.
#include <gtest/gtest.h>

#include <thread>

#include "AudioServerTest.h"

namespace {

struct TLevels {
    float PeakLeft = -1, PeakRight = -1, RmsLeft = 1, RmsRight = 1;
};

TLevels ReadLevels(TAudioModule& M)
{
    TLevels l;
    M.AudioGetLevels(&l.PeakLeft, &l.PeakRight, &l.RmsLeft, &l.RmsRight);
    return l;
}

bool IsIdle(const TLevels& L)
{
    return L.PeakLeft == 0.0f && L.PeakRight == 0.0f && L.RmsLeft == -96.0f && L.RmsRight == -96.0f;
}

// A constant of Left / Right on every frame (the null sink passes it through unchanged).
TPulseFixture::TGenerator Constant(int16_t Left, int16_t Right)
{
    return [=](int16_t* Frames, size_t Count, uint64_t) {
        for (size_t i = 0; i < Count; ++i) {
            Frames[2 * i] = Left;
            Frames[2 * i + 1] = Right;
        }
    };
}

using AudioCapture = AudioServerTest;

TEST_F(AudioCapture, StartAndStopRaiseTheirEventsOnTheCallersThread)
{
    ASSERT_EQ(Module->AudioStartCapture(Tone, -1, 0), ERR_OK);
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_CAPTURING);
    auto started = Status.WaitFor(ZOR_AUDIO_EVENT_STARTED, 0);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->Error, ERR_OK);
    EXPECT_EQ(started->Text, u"Captura de áudio iniciada.");
    EXPECT_EQ(started->Thread, std::this_thread::get_id());

    ASSERT_TRUE(WaitUntil([&] { return Pcm.Blocks >= 5; }, 5000));
    EXPECT_EQ(Pcm.BadFormat.load(), 0u);
    EXPECT_EQ(Pcm.OddLength.load(), 0u);
    const TLevels running = ReadLevels(*Module);
    EXPECT_GT(running.PeakLeft, 0.0f);
    EXPECT_GT(running.RmsLeft, -96.0f);

    EXPECT_EQ(Module->AudioStopCapture(ZOR_TRUE), ERR_OK); // from state 1 always to 0
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_IDLE);
    auto stopped = Status.WaitFor(ZOR_AUDIO_EVENT_STOPPED, 0);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->Error, ERR_OK);
    EXPECT_EQ(stopped->Text, u"Captura de áudio encerrada.");
    EXPECT_EQ(stopped->Thread, std::this_thread::get_id());
    EXPECT_TRUE(IsIdle(ReadLevels(*Module)));
    // No block after the stop has returned.
    const uint64_t blocks = Pcm.Blocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Pcm.Blocks.load(), blocks);

    // A stop while idle still reports, and restarting works (the device was released).
    EXPECT_EQ(Module->AudioStopCapture(0), ERR_OK);
    EXPECT_EQ(Status.CountOf(2), 2u);
    EXPECT_EQ(Module->LastErrorCode(), ERR_OK);
    EXPECT_EQ(Module->AudioStartCapture(Tone, 3, 0), ERR_OK); // port-less: the input index is ignored
    EXPECT_EQ(Status.CountOf(1), 2u);
}

// Known signals through the real server: constant half scale reads 0.5 and -6.02 dBFS;
// a lone full-scale negative sample among zeros reads peak 1.0; silence reads the floor.
TEST_F(AudioCapture, MetersAKnownSignalFromTheNullSinkMonitor)
{
    const int32_t monitor = DeviceOfSource(TPulseFixture::NullSinkMonitorName);
    ASSERT_GE(monitor, 0);
    ASSERT_TRUE(Pulse.StartPlayback(Constant(16384, 0)));
    ASSERT_EQ(Module->AudioStartCapture(monitor, -1, 0), ERR_OK);
    TLevels l;
    ASSERT_TRUE(WaitUntil([&] {
        l = ReadLevels(*Module);
        return l.PeakLeft == 0.5f;
    }, 8000)) << l.PeakLeft;
    // Wait for a whole block of the signal, not one that began before playback.
    ASSERT_TRUE(WaitUntil([&] {
        l = ReadLevels(*Module);
        return std::abs(l.RmsLeft + 6.0206f) < 0.01f;
    }, 3000)) << l.RmsLeft;
    EXPECT_EQ(l.PeakRight, 0.0f);
    EXPECT_EQ(l.RmsRight, -96.0f);
    const std::vector<int16_t> audio = Pcm.LastAudio();
    ASSERT_GE(audio.size(), 2u);
    EXPECT_EQ(audio[audio.size() - 2], 16384);
    EXPECT_EQ(audio[audio.size() - 1], 0);
    Pulse.StopPlayback();

    // One in every 8 frames: the server hands each 100 ms over in pieces down to a few
    // frames, the meters read the latest piece, and each piece must hold one.
    ASSERT_TRUE(Pulse.StartPlayback([](int16_t* Frames, size_t Count, uint64_t First) {
        for (size_t i = 0; i < Count; ++i) {
            Frames[2 * i] = 0;
            Frames[2 * i + 1] = (First + i) % 8 == 0 ? int16_t(-32768) : int16_t(0);
        }
    }));
    EXPECT_TRUE(WaitUntil([&] {
        l = ReadLevels(*Module);
        return l.PeakRight == 1.0f && l.PeakLeft == 0.0f;
    }, 5000)) << l.PeakRight;
    Pulse.StopPlayback();

    // The null sink's monitor reads digital silence once nothing plays.
    EXPECT_TRUE(WaitUntil([&] {
        l = ReadLevels(*Module);
        return IsIdle(l);
    }, 5000)) << l.PeakLeft << " " << l.RmsLeft;
}

TEST_F(AudioCapture, TestModeMetersButDeliversNothing)
{
    ASSERT_EQ(Module->AudioStartCapture(Tone, -1, ZOR_TRUE), ERR_OK);
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_TESTING);
    TLevels l;
    ASSERT_TRUE(WaitUntil([&] {
        l = ReadLevels(*Module);
        return l.PeakLeft > 0.0f && l.RmsRight > -96.0f;
    }, 5000));
    // Capture runs (levels keep changing) for a while; still nothing is delivered.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Pcm.Blocks.load(), 0u);
    EXPECT_EQ(Module->AudioStopCapture(0), ERR_OK);
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_IDLE);
    EXPECT_TRUE(IsIdle(ReadLevels(*Module)));

    // A normal capture after a test delivers again.
    ASSERT_EQ(Module->AudioStartCapture(Tone, -1, 0), ERR_OK);
    EXPECT_TRUE(WaitUntil([&] { return Pcm.Blocks > 0; }, 5000));
}

TEST_F(AudioCapture, CallbacksCanBeReplacedAndClearedWhileCapturing)
{
    ASSERT_EQ(Module->AudioStartCapture(Tone, -1, 0), ERR_OK);
    ASSERT_TRUE(WaitUntil([&] { return Pcm.Blocks > 0; }, 5000));
    TPcmLog second;
    second.Attach(*Module);
    ASSERT_TRUE(WaitUntil([&] { return second.Blocks > 2; }, 5000));
    const uint64_t first = Pcm.Blocks;
    EXPECT_EQ(Module->AudioSetPcmCallback(nullptr, nullptr), ERR_OK);
    const uint64_t stopped = second.Blocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // At most the block already in delivery completes with the previous pair.
    EXPECT_LE(second.Blocks.load(), stopped + 1);
    EXPECT_EQ(Pcm.Blocks.load(), first);
    // The stop returns only once no block is in delivery, so none can reach `second` after it
    // goes out of scope.
    EXPECT_EQ(Module->AudioStopCapture(ZOR_FALSE), ERR_OK);
}

} // namespace
