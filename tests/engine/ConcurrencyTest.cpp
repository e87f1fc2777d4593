// Everything the program does at once, for the thread-safety build: a recording delivering
// blocks, device queries and probes from other threads, two writers pushing, pulling and
// cutting segments, and a device that goes away and comes back meanwhile; and each thread's
// own current record device.
#include "CaptureSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>

namespace {

using namespace std::chrono_literals;

// Only the amount is kept. Offsets are ignored, so bytes that the encoder rewrites count again.
struct TSink {
    std::atomic<uint64_t> Bytes{0};
    static void Write(ZorBassHandle, ZorBassHandle, const void*, uint32_t Length, uint64_t, void* User)
    {
        static_cast<TSink*>(User)->Bytes += Length;
    }
};

// One recorder writer: pushes a sine, drains through the encoder, a new segment every 40 pushes.
void Writer(std::atomic<bool>& Stop, int Kbps, std::atomic<uint64_t>& Segments)
{
    const auto& C = Core();
    const auto& E = Enc();
    TSink Sink;
    // A decode stream plays nothing: what is pushed in stays there until the loop below pulls it
    // out.
    const ZorBassHandle Stream = C.BASS_StreamCreate(44100, 2, ZOR_BASS_STREAM_DECODE, ZOR_BASS_STREAMPROC_PUSH, nullptr);
    ASSERT_NE(Stream, 0u);
    const std::string Options = "--cbr -b " + std::to_string(Kbps);
    // 4096 stereo frames are 8192 samples or 16384 bytes, just the size of one pull.
    std::vector<int16_t> Block(2 * 4096);
    for (size_t i = 0; i < 4096; ++i)
        Block[2 * i] = Block[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
    std::vector<uint8_t> Pull(16384);
    ZorBassHandle Encoder = 0;
    for (int n = 0; !Stop; ++n) {
        // The first pass (n = 0) starts an encoder before anything is pushed. Later cuts come
        // after the stream was drained, so no audio falls between two segments or into both. Forty
        // pushes of 4096 frames make about 3.7 s of audio each.
        if (n % 40 == 0) {
            if (Encoder) {
                EXPECT_TRUE(E.BASS_Encode_Stop(Encoder));
            }
            Encoder = E.BASS_Encode_MP3_Start(Stream, Options.c_str(), 0, &TSink::Write, &Sink);
            ASSERT_NE(Encoder, 0u);
            ++Segments;
        }
        ASSERT_NE(C.BASS_StreamPutData(Stream, Block.data(), static_cast<uint32_t>(Block.size() * 2)), ZOR_BASS_FAIL32);
        uint32_t Got;
        // The pulled bytes are dropped, because pulling is what feeds the encoder. Zero means
        // drained; the failure value has to end the loop as well, or it would spin forever.
        while ((Got = C.BASS_ChannelGetData(Stream, Pull.data(), 16384)) != 0 && Got != ZOR_BASS_FAIL32) {
        }
        ASSERT_NE(Got, ZOR_BASS_FAIL32);
    }
    // The encoder is stopped before its stream is freed: freeing the stream would finish it, and
    // this stop would then fail on a dead handle.
    EXPECT_TRUE(E.BASS_Encode_Stop(Encoder));
    EXPECT_TRUE(C.BASS_StreamFree(Stream));
    EXPECT_GT(Sink.Bytes.load(), 0u);
}

// A private server with the tone source and the null sink's monitor, and the layer on it.
class Concurrency : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Pulse.Start()) << Pulse.LastError();
        ASSERT_TRUE(Core().BASS_Init(0, 44100, 0, 0, nullptr));
        Tone = DeviceOf(TPulseFixture::ToneSourceName);
        Monitor = DeviceOf(TPulseFixture::NullSinkMonitorName);
        ASSERT_GE(Tone, 0);
        ASSERT_GE(Monitor, 0);
    }
    // A test that stopped early leaves no layer behind for the next one.
    void TearDown() override { Core().BASS_Free(); }

    TPulseFixture Pulse;
    int Tone = -1;
    int Monitor = -1;
};

}  // namespace

TEST_F(Concurrency, CaptureQueriesAndWritersRunTogether)
{
    const auto& C = Core();

    TCapture Got;
    ZorBassHandle Recording = StartRecording(Tone, Got);
    ASSERT_NE(Recording, 0u);
    std::atomic<ZorBassHandle> Watched{Recording};

    std::atomic<bool> Stop{false};
    std::vector<std::thread> Threads;
    for (int q = 0; q < 2; ++q)
        Threads.emplace_back([&] {  // the program's device lists and the watchdog's checks
            while (!Stop) {
                ZorBassDeviceInfo Info;
                for (uint32_t i = 0; C.BASS_RecordGetDeviceInfo(i, &Info); ++i)
                    EXPECT_NE(Info.name, nullptr);
                C.BASS_ChannelIsActive(Watched);
                std::this_thread::sleep_for(1ms);
            }
        });
    Threads.emplace_back([&] {  // probing another device as the reconnect does
        while (!Stop) {
            if (C.BASS_RecordInit(Monitor)) {
                C.BASS_RecordGetInputName(0);
                C.BASS_RecordFree();
            }
            std::this_thread::sleep_for(5ms);
        }
    });
    std::atomic<uint64_t> Segments[2] = {0, 0};
    Threads.emplace_back([&] { Writer(Stop, 128, Segments[0]); });
    Threads.emplace_back([&] { Writer(Stop, 64, Segments[1]); });

    ASSERT_TRUE(WaitFor([&] { return Got.Calls > 2; }, 5s));
    ASSERT_TRUE(Pulse.UnplugSource(TPulseFixture::ToneSourceName));
    EXPECT_TRUE(WaitFor([&] { return C.BASS_ChannelIsActive(Recording) != ZOR_BASS_ACTIVE_PLAYING; }, 2s));
    EXPECT_TRUE(C.BASS_ChannelStop(Recording));
    ASSERT_TRUE(Pulse.PlugSource(TPulseFixture::ToneSourceName));
    ASSERT_TRUE(WaitFor([&] { return IsEnabled(Tone); }, 3s));
    const ZorBassHandle Again = C.BASS_RecordStart(44100, 2, 0, &TCapture::Proc, &Got);
    ASSERT_NE(Again, 0u) << C.BASS_ErrorGetCode();
    Watched = Again;
    const uint64_t Calls = Got.Calls;
    EXPECT_TRUE(WaitFor([&] { return Got.Calls > Calls + 2; }, 5s));

    // Keep everything running until both writers have cut a few segments.
    EXPECT_TRUE(WaitFor([&] { return Segments[0] > 3 && Segments[1] > 3; }, 20s));
    Stop = true;
    for (auto& T : Threads)
        T.join();
    StopRecording(Again);
    EXPECT_FALSE(Got.BadLength);
    EXPECT_GT(Segments[0].load(), 3u);
    EXPECT_GT(Segments[1].load(), 3u);
    EXPECT_TRUE(C.BASS_Free());
}

// The current record device is the calling thread's: another thread that opens a device and
// frees it meanwhile (as a probe does) neither moves this thread's recording start to its
// device nor ends the recording. A thread that opened nothing frees what another opened (a
// capture stopped from the watchdog's thread).
TEST_F(Concurrency, EachThreadHasItsOwnCurrentRecordDevice)
{
    const auto& C = Core();

    ASSERT_TRUE(C.BASS_RecordInit(Tone));
    std::promise<void> Opened, Go;
    std::shared_future<void> GoSignal = Go.get_future().share();
    std::thread Probe([&] {
        EXPECT_TRUE(C.BASS_RecordInit(Monitor));
        EXPECT_EQ(C.BASS_RecordGetDevice(), static_cast<uint32_t>(Monitor));
        Opened.set_value();
        GoSignal.wait();
        EXPECT_TRUE(C.BASS_RecordFree());
    });
    Opened.get_future().wait();
    EXPECT_EQ(C.BASS_RecordGetDevice(), static_cast<uint32_t>(Tone));
    TCapture Got;
    const ZorBassHandle H = C.BASS_RecordStart(44100, 2, 0, &TCapture::Proc, &Got);
    Go.set_value();
    Probe.join();
    ASSERT_NE(H, 0u) << C.BASS_ErrorGetCode();
    EXPECT_TRUE(DeviceFlags(Tone) & ZOR_BASS_DEVICE_INIT);
    EXPECT_FALSE(DeviceFlags(Monitor) & ZOR_BASS_DEVICE_INIT);
    EXPECT_EQ(C.BASS_ChannelIsActive(H), ZOR_BASS_ACTIVE_PLAYING);
    // The tone, not the silent monitor of the idle null sink.
    ASSERT_TRUE(WaitFor([&] { return Got.Frames() >= 4410; }, 5s)) << Got.Frames();
    {
        std::lock_guard<std::mutex> Guard(Got.Lock);
        const auto Loudest = std::max_element(Got.Samples.begin(), Got.Samples.end(),
                                              [](int16_t A, int16_t B) { return std::abs(A) < std::abs(B); });
        EXPECT_GT(std::abs(*Loudest), 1000);
    }

    std::thread Watchdog([&] { EXPECT_TRUE(C.BASS_RecordFree()); });
    Watchdog.join();
    EXPECT_EQ(C.BASS_ChannelIsActive(H), ZOR_BASS_ACTIVE_STOPPED);
    EXPECT_FALSE(DeviceFlags(Tone) & ZOR_BASS_DEVICE_INIT);
    EXPECT_FALSE(C.BASS_RecordFree());
    EXPECT_EQ(C.BASS_ErrorGetCode(), ZOR_BASS_ERROR_NOTINIT);
    EXPECT_TRUE(C.BASS_Free());
}
