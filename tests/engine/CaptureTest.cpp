// Devices and capture of the layer against a private PulseAudio server: listing, default
// flag, port-less sources, the captured signal, loss and return of a device, a killed and
// restarted server, suspension, the granted fragment and a burst held whole.
#include "CaptureSupport.h"

#include <cmath>

namespace {

using namespace std::chrono_literals;

// Exercises device listing and recording against one private sound server that the whole suite
// shares, together with a single BASS_Init. Audio flows from a source through the layer's callback
// into a TCapture, which the test thread polls with WaitFor and reads under its lock after
// stopping. SetUp looks the two standard devices up again for each test and waits for the tone
// source to be enabled. A test that unplugs, suspends or kills something therefore has to bring it
// back before it ends, since the next one starts from the same server.
class Capture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Pulse = new TPulseFixture;
        ASSERT_TRUE(Pulse->Start()) << Pulse->LastError();
        ASSERT_TRUE(Core().BASS_Init(0, 44100, 0, 0, nullptr)) << Core().BASS_ErrorGetCode();
    }
    // Reverse order of the setup: the layer is freed while the server still exists.
    static void TearDownTestSuite()
    {
        Core().BASS_Free();
        delete Pulse;
        Pulse = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(Pulse->IsRunning());
        Tone = DeviceOf(TPulseFixture::ToneSourceName);
        Monitor = DeviceOf(TPulseFixture::NullSinkMonitorName);
        ASSERT_GE(Tone, 0);
        ASSERT_GE(Monitor, 0);
        // An earlier test may have taken the source or the server away, so the enabled flag gets
        // time to return.
        ASSERT_TRUE(WaitFor([&] { return IsEnabled(Tone); }, 5s));
    }

    static TPulseFixture* Pulse;
    // -1 means that no listed device has the name; SetUp then fails the test before the index is
    // used.
    int Tone = -1;
    int Monitor = -1;
};

TPulseFixture* Capture::Pulse = nullptr;

// Zero crossings per second of one channel: twice the frequency of a sine.
double CrossingRate(const std::vector<int16_t>& Samples, size_t Channel)
{
    // Samples are interleaved, so two make a frame. A 100 Hz sine over 44100 frames changes sign
    // about 200 times, and 200 * 44100 / 44100 gives 200.
    size_t Crossings = 0;
    const size_t Frames = Samples.size() / 2;
    for (size_t i = 1; i < Frames; ++i)
        if ((Samples[2 * (i - 1) + Channel] < 0) != (Samples[2 * i + Channel] < 0))
            ++Crossings;
    // Needs at least one frame: with none this is 0.0 / 0, which is not a number.
    return Crossings * 44100.0 / static_cast<double>(Frames);
}

}  // namespace

TEST_F(Capture, DevicesAreTheServersSourcesWithTheirFlags)
{
    const auto& C = Core();
    // The suite's setup has already initialised the layer, so a second call must be refused.
    EXPECT_FALSE(C.BASS_Init(0, 44100, 0, 0, nullptr));
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_ALREADY);

    ZorBassDeviceInfo Info;
    ASSERT_TRUE(C.BASS_RecordGetDeviceInfo(static_cast<uint32_t>(Tone), &Info));
    EXPECT_STREQ(Info.name, TPulseFixture::ToneSourceDescription);
    // The mask keeps the enabled and default bits, so other flags do not disturb the comparison.
    EXPECT_EQ(Info.flags & 3u, ZOR_BASS_DEVICE_ENABLED | ZOR_BASS_DEVICE_DEFAULT);
    ASSERT_TRUE(C.BASS_RecordGetDeviceInfo(static_cast<uint32_t>(Monitor), &Info));
    EXPECT_STREQ(Info.name, TPulseFixture::NullSinkMonitorDescription);  // UTF-8 kept as is
    // Enabled but not default: the default flag belongs to the tone source.
    EXPECT_EQ(Info.flags & 3u, ZOR_BASS_DEVICE_ENABLED);
    EXPECT_TRUE(Info.flags & ZOR_BASS_DEVICE_MONITOR);
    // Server order: the null sink was loaded first.
    EXPECT_LT(Monitor, Tone);

    // Probes upwards until an index is refused; that first refused index is the number of devices.
    uint32_t Count = 0;
    while (C.BASS_RecordGetDeviceInfo(Count, &Info))
        ++Count;
    EXPECT_EQ(Count, Pulse->SourceNames().size());
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_DEVICE);
}

TEST_F(Capture, SourceWithoutPortsHasNoNamedInput)
{
    const auto& C = Core();
    ASSERT_TRUE(C.BASS_RecordInit(Tone));
    // The calls below take no device argument and work on the device that BASS_RecordInit
    // selected.
    EXPECT_EQ(C.BASS_RecordGetDevice(), static_cast<uint32_t>(Tone));
    EXPECT_TRUE(DeviceFlags(Tone) & ZOR_BASS_DEVICE_INIT);
    EXPECT_EQ(C.BASS_RecordGetInputName(0), nullptr);
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_NOINPUT);
    float Volume = -1;
    EXPECT_EQ(C.BASS_RecordGetInput(0, &Volume), ZOR_BASS_INPUT_ERROR);  // reads as "off"
    // Input -1 stands for the device as a whole, which has a volume even without ports.
    EXPECT_EQ(C.BASS_RecordGetInput(-1, &Volume), 0u);
    // Volume started at -1, so a value from 0 up shows that one was written.
    EXPECT_GE(Volume, 0.0f);
    C.BASS_RecordSetInput(0, ZOR_BASS_INPUT_ON, -1.0f);  // result ignored by callers; must not harm
    ZorBassRecordInfo RI;
    ASSERT_TRUE(C.BASS_RecordGetInfo(&RI));
    EXPECT_EQ(RI.inputs, 0u);
    EXPECT_TRUE(C.BASS_RecordFree());
    EXPECT_FALSE(C.BASS_RecordFree());
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_NOTINIT);
    // The name is null here as it was above; only the error code separates "no such input" from
    // "not initialised".
    EXPECT_EQ(C.BASS_RecordGetInputName(0), nullptr);
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_NOTINIT);
}

TEST_F(Capture, BlocksCarryTheToneAndStopEndsThem)
{
    TCapture Got;
    const ZorBassHandle H = StartRecording(Tone, Got);
    ASSERT_NE(H, 0u);
    EXPECT_EQ(Core().BASS_ChannelIsActive(H), ZOR_BASS_ACTIVE_PLAYING);
    // 44100 frames are one second of sound; the longer limit leaves room for the source's start.
    ASSERT_TRUE(WaitFor([&] { return Got.Frames() >= 44100; }, 5s)) << Got.Frames();
    StopRecording(H);
    // Taken after the stop has returned, so a later callback would show as a difference.
    const uint64_t CallsAtStop = Got.Calls;
    EXPECT_FALSE(Got.BadLength);
    EXPECT_EQ(Got.Handle.load(), H);
    {
        std::lock_guard<std::mutex> Guard(Got.Lock);
        // Two crossings a period, so a tolerance of 20 crossings a second allows the tone to be 10
        // Hz off.
        EXPECT_NEAR(CrossingRate(Got.Samples, 0), 2.0 * TPulseFixture::ToneFrequency, 20.0);
        bool SameChannels = true;  // a mono source on both channels
        double Energy = 0;
        for (size_t i = 0; i + 1 < Got.Samples.size(); i += 2) {
            SameChannels = SameChannels && Got.Samples[i] == Got.Samples[i + 1];
            // Sums one channel only, as the step is a whole frame, which is why the mean below
            // divides by the number of frames.
            Energy += double(Got.Samples[i]) * Got.Samples[i];
        }
        EXPECT_TRUE(SameChannels);
        // The root mean square must lie clearly above silence; a sine with an amplitude of 1000
        // would give about 707.
        EXPECT_GT(std::sqrt(Energy / (Got.Samples.size() / 2)), 100.0);
    }
    // After the stop no callback follows and the handle is gone.
    EXPECT_FALSE(WaitFor([&] { return Got.Calls != CallsAtStop; }, 300ms));
    EXPECT_EQ(Core().BASS_ChannelIsActive(H), ZOR_BASS_ACTIVE_STOPPED);
}

TEST_F(Capture, PlayedSignalArrivesFrameExactInBlocksOfAboutATenthOfASecond)
{
    ASSERT_TRUE(Pulse->StartPlayback(TPulseFixture::FrameCounter()));
    TCapture Got;
    const ZorBassHandle H = StartRecording(Monitor, Got);
    ASSERT_NE(H, 0u);
    ASSERT_TRUE(WaitFor([&] { return Got.Frames() >= 2 * 44100; }, 8s));
    StopRecording(H);
    Pulse->StopPlayback();
    std::lock_guard<std::mutex> Guard(Got.Lock);
    // Skip the monitor's silence before the player started, then every frame must follow
    // its predecessor: nothing lost, repeated or reordered across blocks.
    size_t i = 0;
    // Only the leading zeros are skipped. The counter itself passes through zero when it wraps,
    // and such a frame must stay in the comparison.
    const size_t Frames = Got.Samples.size() / 2;
    while (i < Frames && Got.Samples[2 * i] == 0 && Got.Samples[2 * i + 1] == 0)
        ++i;
    // At least a second of signal must remain, or the check below would pass on almost nothing.
    ASSERT_LT(i + 44100, Frames);
    size_t Breaks = 0;
    for (size_t k = i + 1; k < Frames; ++k) {
        // Left counts up by one and wraps: after 32767 comes 32768 % 32768 = 0. Right is its
        // negative. The expected value comes from the frame received before, so one gap counts as
        // one break and does not spoil the frames after it.
        const int Expected = (Got.Samples[2 * (k - 1)] + 1) % 32768;
        if (Got.Samples[2 * k] != Expected || Got.Samples[2 * k + 1] != -Got.Samples[2 * k])
            ++Breaks;
    }
    EXPECT_EQ(Breaks, 0u);
    // The first and last blocks are exempt. 4410 frames of 4 bytes are 17640 bytes, a tenth of a
    // second. Writing b + 1 on the left avoids an unsigned underflow when there are no blocks.
    for (size_t b = 1; b + 1 < Got.BlockLengths.size(); ++b)
        EXPECT_LE(Got.BlockLengths[b], 4u * 4410u) << "block " << b;
}

TEST_F(Capture, UnpluggedSourceStopsTheRecordingAndReturnsAtItsIndex)
{
    const auto& C = Core();
    TCapture Got;
    const ZorBassHandle H = StartRecording(Tone, Got);
    ASSERT_NE(H, 0u);
    // The source must be delivering before it goes, or the loss would not hit a running stream.
    ASSERT_TRUE(WaitFor([&] { return Got.Calls > 0; }, 5s));
    ASSERT_TRUE(Pulse->UnplugSource(TPulseFixture::ToneSourceName)) << Pulse->LastError();
    // Within a second of the source being gone from the server.
    EXPECT_TRUE(WaitFor([&] { return C.BASS_ChannelIsActive(H) != ZOR_BASS_ACTIVE_PLAYING; }, 1s));
    EXPECT_TRUE(WaitFor([&] { return !IsEnabled(Tone); }, 1s));
    EXPECT_EQ(DeviceOf(TPulseFixture::ToneSourceName), Tone);  // still listed, disabled
    // The stream did not move to another source: once the blocks captured before the unplug
    // are delivered, nothing more arrives.
    EXPECT_TRUE(WaitFor(
        [&] {
            // The condition sleeps by itself: it holds once a full 300 ms pass without a new
            // block, and is tried again until the 3 s are used up.
            const uint64_t Before = Got.Calls;
            std::this_thread::sleep_for(300ms);
            return Got.Calls == Before;
        },
        3s));
    EXPECT_EQ(C.BASS_ChannelIsActive(H), ZOR_BASS_ACTIVE_STOPPED);
    // A recording that ended through the loss keeps its handle until it is stopped, so both the
    // stop and the free must still succeed.
    StopRecording(H);
    // The entry is still listed but disabled, so opening it gives "not available" and not "no such
    // device".
    EXPECT_FALSE(C.BASS_RecordInit(Tone));
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_NOTAVAIL);

    ASSERT_TRUE(Pulse->PlugSource(TPulseFixture::ToneSourceName)) << Pulse->LastError();
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(Tone); }, 2s));
    // The source is recognised by name and takes its old entry again, so an index held by a caller
    // stays usable.
    EXPECT_EQ(DeviceOf(TPulseFixture::ToneSourceName), Tone);
    // A fresh capture, so blocks from before the unplug cannot satisfy the wait.
    TCapture Again;
    const ZorBassHandle H2 = StartRecording(Tone, Again);
    ASSERT_NE(H2, 0u);
    EXPECT_TRUE(WaitFor([&] { return Again.Calls > 0; }, 5s));
    StopRecording(H2);
}

TEST_F(Capture, KilledServerEndsRecordingsAndDevicesReturnWithTheServer)
{
    const auto& C = Core();
    TCapture Got;
    const ZorBassHandle H = StartRecording(Tone, Got);
    ASSERT_NE(H, 0u);
    ASSERT_TRUE(Pulse->KillServer());
    EXPECT_TRUE(WaitFor([&] { return C.BASS_ChannelIsActive(H) != ZOR_BASS_ACTIVE_PLAYING; }, 2s));
    // Without the server both devices must go to disabled, not just the one being recorded.
    EXPECT_TRUE(WaitFor([&] { return !IsEnabled(Tone) && !IsEnabled(Monitor); }, 2s));
    // Stopping and freeing must work with no server to talk to.
    StopRecording(H);
    ASSERT_TRUE(Pulse->RestartServer()) << Pulse->LastError();
    // Uses the indexes found in SetUp, so the devices have to return at the same places.
    EXPECT_TRUE(WaitFor([&] { return IsEnabled(Tone) && IsEnabled(Monitor); }, 5s));
    // The default flag has a wait of its own, as it need not come back together with the enabled
    // flag.
    EXPECT_TRUE(WaitFor([&] { return DeviceFlags(Tone) & ZOR_BASS_DEVICE_DEFAULT; }, 2s));
    TCapture Again;
    const ZorBassHandle H2 = StartRecording(Tone, Again);
    ASSERT_NE(H2, 0u);
    EXPECT_TRUE(WaitFor([&] { return Again.Calls > 0; }, 5s));
    StopRecording(H2);
}

TEST_F(Capture, SuspendedSourceStallsWithoutEndingTheRecording)
{
    const auto& C = Core();
    TCapture Got;
    const ZorBassHandle H = StartRecording(Tone, Got);
    ASSERT_NE(H, 0u);
    ASSERT_TRUE(WaitFor([&] { return Got.Calls > 0; }, 5s));
    ASSERT_TRUE(Pulse->SuspendSource(TPulseFixture::ToneSourceName, true));
    // An expected timeout: the recording must stay active for the whole half second of suspension.
    EXPECT_FALSE(WaitFor([&] { return C.BASS_ChannelIsActive(H) != ZOR_BASS_ACTIVE_PLAYING; }, 500ms));
    ASSERT_TRUE(Pulse->SuspendSource(TPulseFixture::ToneSourceName, false));
    // Counted after the resume, so the wait needs a block that arrives from here on.
    const uint64_t Calls = Got.Calls;
    EXPECT_TRUE(WaitFor([&] { return Got.Calls > Calls; }, 5s));
    EXPECT_EQ(C.BASS_ChannelIsActive(H), ZOR_BASS_ACTIVE_PLAYING);
    StopRecording(H);
}

TEST_F(Capture, NewSourceIsAppendedAndDeliversExactlyWhatItGets)
{
    const auto& C = Core();
    // Counts the listed devices; the result is also the index that the next new source must get.
    uint32_t Before = 0;
    ZorBassDeviceInfo Info;
    while (C.BASS_RecordGetDeviceInfo(Before, &Info))
        ++Before;
    const std::string Name = "zor_pipe_" + std::to_string(Before);
    ASSERT_TRUE(Pulse->AddPipeSource(Name, "Mesa de Áudio")) << Pulse->LastError();
    ASSERT_TRUE(WaitFor([&] { return DeviceOf(Name) >= 0; }, 2s));
    EXPECT_EQ(DeviceOf(Name), static_cast<int>(Before));  // appended, earlier indexes unchanged
    EXPECT_EQ(DeviceOf(TPulseFixture::ToneSourceName), Tone);
    ASSERT_TRUE(C.BASS_RecordGetDeviceInfo(Before, &Info));
    EXPECT_STREQ(Info.name, "Mesa de Áudio");

    TCapture Got;
    const ZorBassHandle H = StartRecording(static_cast<int>(Before), Got);
    ASSERT_NE(H, 0u);
    std::vector<int16_t> Frames(2 * 44100);
    for (size_t i = 0; i < 44100; ++i) {
        // Values run from 1 to 30000 and start again: frame 29999 holds 30000, frame 30000 holds
        // 1. None is zero, so inserted silence cannot match the pattern, and the negated right
        // channel fits in 16 bits.
        Frames[2 * i] = static_cast<int16_t>(i % 30000 + 1);
        Frames[2 * i + 1] = static_cast<int16_t>(-Frames[2 * i]);
    }
    ASSERT_TRUE(Pulse->WritePipe(Name, Frames.data(), 44100));
    EXPECT_TRUE(WaitFor([&] { return Got.Frames() >= 44100; }, 5s)) << Got.Frames();
    StopRecording(H);
    std::lock_guard<std::mutex> Guard(Got.Lock);
    // More than was written may have arrived; the comparison covers the first second and starts at
    // the very first sample, so leading silence would fail it.
    ASSERT_GE(Got.Samples.size(), Frames.size());
    EXPECT_TRUE(std::equal(Frames.begin(), Frames.end(), Got.Samples.begin()));
    EXPECT_TRUE(Pulse->UnplugSource(Name));
}

TEST_F(Capture, RecordingWithoutCallbackIsPulled)
{
    const auto& C = Core();
    ASSERT_TRUE(C.BASS_RecordInit(Tone));
    // With no callback the recording keeps its data until BASS_ChannelGetData fetches it.
    const ZorBassHandle H = C.BASS_RecordStart(44100, 2, 0, nullptr, nullptr);
    ASSERT_NE(H, 0u) << C.BASS_ErrorGetCode();
    std::vector<uint8_t> Buffer(16384);
    size_t Total = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            // 16383 is no multiple of the 4-byte frame, so the layer must round down to whole
            // frames, 16380 bytes at most.
            const uint32_t N = C.BASS_ChannelGetData(H, Buffer.data(), 16383);
            EXPECT_NE(N, ZOR_BASS_FAIL32);
            EXPECT_EQ(N % 4, 0u);
            // The failure value is a huge number and would end the wait at once if it were added.
            Total += N == ZOR_BASS_FAIL32 ? 0 : N;
            // Total counts bytes: 44100 of them are 11025 frames, a quarter of a second.
            return Total >= 44100;
        },
        5s));
    EXPECT_TRUE(C.BASS_ChannelStop(H));
    // The first stop released the handle, so the second one finds none.
    EXPECT_FALSE(C.BASS_ChannelStop(H));
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_HANDLE);
    // Formats other than 16-bit PCM are refused.
    EXPECT_EQ(C.BASS_RecordStart(44100, 2, 0x100, nullptr, nullptr), 0u);
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_FORMAT);
    EXPECT_TRUE(C.BASS_RecordFree());
}

// The fragment the server granted is the recording's attribute: the sine source hands over
// its fixed 2 s block whatever was asked for. What a source hands over at once reaches even
// a slow callback whole: 5 s written into a pipe source in one go, 30 ms a block.
TEST_F(Capture, GrantedFragmentIsReportedAndABurstIsHeldWhole)
{
    const auto& C = Core();
    TCapture Tone2s;
    const ZorBassHandle H = StartRecording(Tone, Tone2s);
    ASSERT_NE(H, 0u);
    float Fragment = 0;
    EXPECT_TRUE(C.BASS_ChannelGetAttribute(H, ZOR_BASS_ATTRIB_FRAGMENT, &Fragment));
    // 2 s * 44100 frames * 4 bytes = 352800 bytes, a whole number that a float holds exactly, so
    // plain equality works.
    EXPECT_EQ(Fragment, 2.0f * 44100 * 4);
    EXPECT_FALSE(C.BASS_ChannelGetAttribute(H, ZOR_BASS_ATTRIB_FRAGMENT + 1, &Fragment));
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_ILLPARAM);
    EXPECT_FALSE(C.BASS_ChannelGetAttribute(H, ZOR_BASS_ATTRIB_FRAGMENT, nullptr));
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_ILLPARAM);
    StopRecording(H);
    // The handle is gone after the stop, so the error is about the handle and no longer about the
    // parameter.
    EXPECT_FALSE(C.BASS_ChannelGetAttribute(H, ZOR_BASS_ATTRIB_FRAGMENT, &Fragment));
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_HANDLE);
    const ZorBassHandle Push = C.BASS_StreamCreate(44100, 2, ZOR_BASS_STREAM_DECODE, ZOR_BASS_STREAMPROC_PUSH, nullptr);
    ASSERT_NE(Push, 0u);
    // A valid handle that is no recording has no fragment: the attribute is refused, not the
    // handle.
    EXPECT_FALSE(C.BASS_ChannelGetAttribute(Push, ZOR_BASS_ATTRIB_FRAGMENT, &Fragment));
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_ILLPARAM);
    EXPECT_TRUE(C.BASS_StreamFree(Push));

    const std::string Name = "zor_burst";
    ASSERT_TRUE(Pulse->AddPipeSource(Name, "Rajada")) << Pulse->LastError();
    ASSERT_TRUE(WaitFor([&] { return DeviceOf(Name) >= 0; }, 2s));
    TCapture Got;
    // At 4410 frames a block, 5 s of sound make 50 blocks and 1.5 s of waiting, during which the
    // rest of the burst has to be kept.
    Got.DelayMs = 30;
    const ZorBassHandle B = StartRecording(DeviceOf(Name), Got);
    ASSERT_NE(B, 0u);
    constexpr size_t kFrames = 5 * 44100;
    std::vector<int16_t> Frames(2 * kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        Frames[2 * i] = static_cast<int16_t>(i % 30000 + 1);
        Frames[2 * i + 1] = static_cast<int16_t>(-Frames[2 * i]);
    }
    ASSERT_TRUE(Pulse->WritePipe(Name, Frames.data(), kFrames)) << Pulse->LastError();
    EXPECT_TRUE(WaitFor([&] { return Got.Frames() >= kFrames; }, 10s)) << Got.Frames();
    // Ends the delay first, so a callback still to come does not sleep while the recording is
    // being stopped.
    Got.DelayMs = 0;
    StopRecording(B);
    std::lock_guard<std::mutex> Guard(Got.Lock);
    // Exact size this time: neither a lost block nor a single frame beyond the burst is accepted.
    ASSERT_EQ(Got.Samples.size(), Frames.size());
    EXPECT_TRUE(std::equal(Frames.begin(), Frames.end(), Got.Samples.begin()));
    EXPECT_TRUE(Pulse->UnplugSource(Name));
}
