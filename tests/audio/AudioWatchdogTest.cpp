// The watchdog against a private sound server: device loss (unplug, server killed) during
// a normal and a test capture, the return of the device (same and other index), cancelling
// the wait, and silence filled into a stall for the time it lasted.
#include <gtest/gtest.h>

#include <thread>

#include "AudioServerTest.h"

namespace {

// Detection and return budgets: a pass every 400 ms and a probe every 1.5 s, plus the
// server's and the layer's reaction and a loaded CI machine.
constexpr uint64_t kLossBudgetMs = 2000;
constexpr uint64_t kReturnBudgetMs = 4000;
// Long enough for two probes: nothing may follow in that time.
constexpr uint64_t kQuietMs = 3500;

using AudioWatchdog = AudioServerTest;

TEST_F(AudioWatchdog, UnplugDuringCaptureThenPlugBack)
{
    ASSERT_EQ(Module->AudioStartCapture(Tone, -1, 0), ERR_OK);
    ASSERT_TRUE(WaitUntil([&] { return Pcm.Blocks > 0; }, 5000));
    const uint64_t unplugAt = NowMs();
    ASSERT_TRUE(Pulse.UnplugSource(TPulseFixture::ToneSourceName));
    auto lost = Status.WaitFor(ZOR_AUDIO_EVENT_LOST, kLossBudgetMs);
    ASSERT_TRUE(lost) << "no event 3";
    RecordProperty("LossLatencyMs", std::to_string(lost->AtMs - unplugAt));
    EXPECT_EQ(lost->Error, ERR_AUDIO_DEVICE_LOST);
    EXPECT_EQ(lost->Text, u"Dispositivo de áudio desconectado.");
    EXPECT_NE(lost->Thread, std::this_thread::get_id());
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_LOST);
    float peak = 1, rms = 0;
    Module->AudioGetLevels(&peak, nullptr, &rms, nullptr);
    EXPECT_EQ(peak, 0.0f);
    EXPECT_EQ(rms, -96.0f);

    // StopCapture(true) while waiting keeps the wait (the main program closes its files).
    EXPECT_EQ(Module->AudioStopCapture(ZOR_TRUE), ERR_OK);
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_LOST);

    const uint64_t plugAt = NowMs();
    ASSERT_TRUE(Pulse.PlugSource(TPulseFixture::ToneSourceName));
    auto back = Status.WaitFor(ZOR_AUDIO_EVENT_RESTORED, kReturnBudgetMs);
    ASSERT_TRUE(back) << "no event 4";
    RecordProperty("ReturnLatencyMs", std::to_string(back->AtMs - plugAt));
    EXPECT_EQ(back->Error, Module->FindDevice(ToneName));
    EXPECT_EQ(back->Text, u"Dispositivo de áudio restabelecido.");
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_IDLE);
    EXPECT_EQ(Status.CountOf(3), 1u);
    EXPECT_EQ(Status.CountOf(5), 0u);

    // The main program's reaction: start again on the index given.
    ASSERT_EQ(Module->AudioStartCapture(back->Error, -1, 0), ERR_OK);
    const uint64_t blocks = Pcm.Blocks;
    EXPECT_TRUE(WaitUntil([&] { return Pcm.Blocks > blocks + 2; }, 5000));
    // Reported once each.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Status.CountOf(3), 1u);
    EXPECT_EQ(Status.CountOf(4), 1u);
}

// The same device (same name) back under another server source, so at another index.
TEST_F(AudioWatchdog, DeviceBackAtAnotherIndexIsFoundByName)
{
    ASSERT_EQ(Module->AudioStartCapture(Tone, -1, 0), ERR_OK);
    ASSERT_TRUE(Pulse.UnplugSource(TPulseFixture::ToneSourceName));
    ASSERT_TRUE(Status.WaitFor(ZOR_AUDIO_EVENT_LOST, kLossBudgetMs));
    // Loaded by hand: a description with blanks needs the quoted form of the argument.
    ASSERT_TRUE(Pulse.Pactl({"load-module", "module-pipe-source", "source_name=zor_tone_moved",
                             "file=" + Pulse.Folder() + "/moved.fifo",
                             std::string("source_properties=\"device.description='") +
                                 TPulseFixture::ToneSourceDescription + "'\""}));
    auto back = Status.WaitFor(ZOR_AUDIO_EVENT_RESTORED, kReturnBudgetMs);
    ASSERT_TRUE(back);
    EXPECT_NE(back->Error, Tone);
    EXPECT_EQ(Module->DeviceName(back->Error), ToneName);
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_IDLE);
}

// Without a device of the stored name, another device at the stored index is accepted.
TEST_F(AudioWatchdog, AnotherDeviceAtTheStoredIndexIsAccepted)
{
    ASSERT_EQ(Module->AudioStartCapture(Tone, -1, 0), ERR_OK);
    ASSERT_TRUE(Pulse.UnplugSource(TPulseFixture::ToneSourceName));
    ASSERT_TRUE(Status.WaitFor(ZOR_AUDIO_EVENT_LOST, kLossBudgetMs));
    // Same server name (so the same index), other description.
    ASSERT_TRUE(Pulse.Pactl({"load-module", "module-sine-source", "source_name=zor_tone",
                             "rate=44100", "source_properties=device.description=Outro"}));
    auto back = Status.WaitFor(ZOR_AUDIO_EVENT_RESTORED, kReturnBudgetMs);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Error, Tone);
    EXPECT_EQ(Module->DeviceName(Tone), u"Outro");
}

TEST_F(AudioWatchdog, UnplugDuringTestCaptureEndsTheTest)
{
    ASSERT_EQ(Module->AudioStartCapture(Tone, -1, ZOR_TRUE), ERR_OK);
    ASSERT_TRUE(Pulse.UnplugSource(TPulseFixture::ToneSourceName));
    auto lost = Status.WaitFor(ZOR_AUDIO_EVENT_LOST_IN_TEST, kLossBudgetMs);
    ASSERT_TRUE(lost) << "no event 5";
    EXPECT_EQ(lost->Error, ERR_AUDIO_DEVICE_LOST);
    EXPECT_EQ(lost->Text, u"Dispositivo de áudio desconectado durante o teste.");
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_IDLE);
    ASSERT_TRUE(Pulse.PlugSource(TPulseFixture::ToneSourceName));
    EXPECT_FALSE(Status.WaitFor(ZOR_AUDIO_EVENT_RESTORED, kQuietMs));
    EXPECT_EQ(Status.CountOf(3), 0u);
}

// Each way of ending the wait: no event 4 when the device returns.
TEST_F(AudioWatchdog, EndingTheWaitStopsTheProbing)
{
    struct Case {
        const char* What;
        std::function<void()> End;
    };
    const Case cases[] = {
        {"CancelReconnect", [&] { EXPECT_EQ(Module->AudioCancelReconnect(), ERR_OK); }},
        {"StopCapture(false)", [&] { EXPECT_EQ(Module->AudioStopCapture(0), ERR_OK); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const int32_t tone = Module->FindDevice(ToneName);
        ASSERT_GE(tone, 0);
        const size_t from = Status.Size();
        ASSERT_EQ(Module->AudioStartCapture(tone, -1, 0), ERR_OK);
        ASSERT_TRUE(Pulse.UnplugSource(TPulseFixture::ToneSourceName));
        ASSERT_TRUE(Status.WaitFor(ZOR_AUDIO_EVENT_LOST, kLossBudgetMs, from));
        ASSERT_EQ(Module->State(), ZOR_AUDIO_STATE_LOST);
        c.End();
        EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_IDLE);
        ASSERT_TRUE(Pulse.PlugSource(TPulseFixture::ToneSourceName));
        EXPECT_FALSE(Status.WaitFor(ZOR_AUDIO_EVENT_RESTORED, kQuietMs, from));
        EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_IDLE);
    }
}

// A start during the wait ends it: state 1, and the watchdog stops probing.
TEST_F(AudioWatchdog, StartDuringTheWaitEndsIt)
{
    const int32_t monitor = DeviceOfSource(TPulseFixture::NullSinkMonitorName);
    ASSERT_EQ(Module->AudioStartCapture(Tone, -1, 0), ERR_OK);
    ASSERT_TRUE(Pulse.UnplugSource(TPulseFixture::ToneSourceName));
    ASSERT_TRUE(Status.WaitFor(ZOR_AUDIO_EVENT_LOST, kLossBudgetMs));
    ASSERT_EQ(Module->AudioStartCapture(monitor, -1, 0), ERR_OK);
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_CAPTURING);
    ASSERT_TRUE(Pulse.PlugSource(TPulseFixture::ToneSourceName));
    EXPECT_FALSE(Status.WaitFor(ZOR_AUDIO_EVENT_RESTORED, kQuietMs));
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_CAPTURING);
}

TEST_F(AudioWatchdog, ServerKilledAndRestarted)
{
    ASSERT_EQ(Module->AudioStartCapture(Tone, -1, 0), ERR_OK);
    ASSERT_TRUE(WaitUntil([&] { return Pcm.Blocks > 0; }, 5000));
    ASSERT_TRUE(Pulse.KillServer());
    auto lost = Status.WaitFor(ZOR_AUDIO_EVENT_LOST, kLossBudgetMs);
    ASSERT_TRUE(lost) << "no event 3 after the server died";
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_LOST);
    ASSERT_TRUE(Pulse.RestartServer()) << Pulse.LastError();
    // The layer reconnects by itself; allow for its reconnect delay.
    auto back = Status.WaitFor(ZOR_AUDIO_EVENT_RESTORED, kReturnBudgetMs + 6000);
    ASSERT_TRUE(back) << "no event 4 after the server came back";
    EXPECT_EQ(Module->DeviceName(back->Error), ToneName);
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_IDLE);
    ASSERT_EQ(Module->AudioStartCapture(back->Error, -1, 0), ERR_OK);
    const uint64_t blocks = Pcm.Blocks;
    EXPECT_TRUE(WaitUntil([&] { return Pcm.Blocks > blocks + 2; }, 5000));
}

// A source that stops delivering keeps its channel running: once it has been quiet for
// longer than its own rhythm explains (2 s here), the watchdog fills the stall with digital
// silence for the time that really passed, and the meters drop. (The tone source hands over
// 2 s at once, so a steadily fed pipe source is the device here.)
TEST_F(AudioWatchdog, StallIsFilledForTheTimeThatPassed)
{
    std::unique_ptr<TPipeFeeder> feeder;
    const int32_t pipe = AddFedPipeSource("zor_steady", feeder);
    ASSERT_GE(pipe, 0);
    ASSERT_EQ(Module->AudioStartCapture(pipe, -1, 0), ERR_OK);
    ASSERT_TRUE(WaitUntil([&] { return Pcm.Bytes > ZOR_PCM_SAMPLE_RATE * 4; }, 5000));
    EXPECT_EQ(Pcm.ZeroBlocks.load(), 0u);  // a steady source needs no filling

    feeder->Pause(true);
    const uint64_t pausedAt = NowMs();
    ASSERT_TRUE(WaitUntil([&] { return Pcm.ZeroBlocks >= 1; }, 8000));
    // Never while the quiet is the source's own rhythm (the last block came a few
    // milliseconds before the pause at most).
    EXPECT_GE(NowMs() - pausedAt, 1950u);
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_CAPTURING);
    float peak = 1, rms = 0;
    Module->AudioGetLevels(&peak, nullptr, &rms, nullptr);
    EXPECT_EQ(peak, 0.0f);
    EXPECT_EQ(rms, -96.0f);
    EXPECT_EQ(Status.Size(), 1u);  // only the start: a stall is not a loss

    // A real stall of 5 s: the source comes back with what it has now, nothing of the gap.
    ASSERT_TRUE(WaitUntil([&] { return NowMs() - pausedAt >= 5000; }, 6000));
    feeder->Pause(false);
    ASSERT_TRUE(WaitUntil([&] {
        Module->AudioGetLevels(&peak, nullptr, nullptr, nullptr);
        return peak == 0.25f;
    }, 5000));
    const uint64_t zeros = Pcm.ZeroBlocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(Pcm.ZeroBlocks.load(), zeros);  // data flows again: no more filling
    // Silence for those 5 s, less at most the last watchdog pass's share.
    const double silenceSeconds = static_cast<double>(Pcm.ZeroBytes.load()) / (44100 * 4);
    EXPECT_GE(silenceSeconds, 5.0 - 0.6);
    EXPECT_LE(silenceSeconds, 5.0 + 0.1);
    for (uint32_t size : Pcm.ZeroBlockSizes()) {
        EXPECT_EQ(size % 4, 0u);
        EXPECT_LE(size, 352800u);
    }
    EXPECT_EQ(Status.Size(), 1u);
}

// A 5 s gap between two watchdog passes (the watchdog kept busy inside the PCM callback)
// is filled with blocks of at most 2000 ms: the first pass after the gap hands over one
// such block, and the next ones the rest, until the recording is back on the clock.
TEST_F(AudioWatchdog, LongGapIsFilledTwoSecondsAtATime)
{
    std::unique_ptr<TPipeFeeder> feeder;
    const int32_t pipe = AddFedPipeSource("zor_steady", feeder);
    ASSERT_GE(pipe, 0);
    std::atomic<bool> held{false};
    Pcm.Hook = [&](const void* Data, uint32_t Len) {
        const auto* p = static_cast<const unsigned char*>(Data);
        bool silent = Len > 0;
        for (uint32_t i = 0; i < Len && silent; ++i)
            silent = p[i] == 0;
        if (silent && !held.exchange(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    };
    ASSERT_EQ(Module->AudioStartCapture(pipe, -1, 0), ERR_OK);
    ASSERT_TRUE(WaitUntil([&] { return Pcm.Blocks > 2; }, 5000));
    feeder->Pause(true);
    ASSERT_TRUE(WaitUntil([&] { return Pcm.ZeroBlocks >= 3; }, 12000));
    const std::vector<uint32_t> sizes = Pcm.ZeroBlockSizes();
    ASSERT_GE(sizes.size(), 3u);
    EXPECT_EQ(sizes[1], 352800u);
    EXPECT_EQ(sizes[2], 352800u);
}

TEST_F(AudioWatchdog, StallInTestModeOnlyResetsTheMeters)
{
    std::unique_ptr<TPipeFeeder> feeder;
    const int32_t pipe = AddFedPipeSource("zor_steady", feeder);
    ASSERT_GE(pipe, 0);
    ASSERT_EQ(Module->AudioStartCapture(pipe, -1, ZOR_TRUE), ERR_OK);
    float peak = 0, rms = -96;
    ASSERT_TRUE(WaitUntil([&] {
        Module->AudioGetLevels(&peak, nullptr, &rms, nullptr);
        return peak == 0.25f;
    }, 5000));
    feeder->Pause(true);
    EXPECT_TRUE(WaitUntil([&] {
        Module->AudioGetLevels(&peak, nullptr, &rms, nullptr);
        return peak == 0.0f && rms == -96.0f;
    }, 5000));
    EXPECT_EQ(Pcm.Blocks.load(), 0u);
    EXPECT_EQ(Module->State(), ZOR_AUDIO_STATE_TESTING);
}

} // namespace
