// Helper process of AudioClockTest: records a pipe source of its own private sound server,
// fed with the counting signal by a writer on one schedule, for a given time, and prints on
// standard output one line of what the recording held ("key=value ..."). The clock test
// runs several at once, one schedule each, since the module captures one device per process.
//
//   AudioClockProbe steady|bursts|pauses SECONDS
//
// Exit status 0 when the line was printed, 2 when the set-up failed (said on standard error).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "AudioClockSources.h"
#include "AudioModuleClient.h"
#include "PulseFixture.h"
#include "uZORStrings.h"

namespace {

constexpr const char* kPipe = "zor_clock";
constexpr const char* kDescription = "Fonte do relogio";

int SetupFailed(const std::string& Text)
{
    std::fprintf(stderr, "AudioClockProbe: %s\n", Text.c_str());
    return 2;
}

bool ScheduleOf(const std::string& Name, TWriterSchedule& Schedule)
{
    if (Name == "steady")
        Schedule = TWriterSchedule::Steady();
    else if (Name == "bursts")
        // What aired, every 2.5 s; the first time 1.5 s in, as a writer that began with the
        // recording sends it.
        Schedule = TWriterSchedule::Bursts(2500, 1500);
    else if (Name == "pauses")
        // Steady, but 3 s late every 30 s, then all of it at once.
        Schedule = TWriterSchedule::Pauses(30000, 3000);
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    TWriterSchedule schedule;
    if (argc != 3 || !ScheduleOf(argv[1], schedule))
        return SetupFailed("usage: AudioClockProbe steady|bursts|pauses SECONDS");
    const uint64_t seconds = std::strtoull(argv[2], nullptr, 10);

    TPulseFixture pulse(TPulseFixture::TOptions{false, false, false});
    if (!pulse.Start())
        return SetupFailed("sound server: " + pulse.LastError());
    if (!pulse.AddPipeSource(kPipe, kDescription))
        return SetupFailed("pipe source: " + pulse.LastError());

    TAudioModule module;
    TStatusLog status;
    TPositionLog log;
    status.Attach(module);
    log.Attach(module);
    if (module.InitializeDefault() != ERR_OK)
        return SetupFailed("initialise: " + Utf16ToUtf8(module.LastErrorText()));
    int32_t device = -1;
    if (!WaitUntil([&] { return (device = module.FindDevice(Utf8ToUtf16(kDescription))) >= 0; }, 5000))
        return SetupFailed("the pipe source is not listed");
    if (module.AudioStartCapture(device, -1, 0) != ERR_OK)
        return SetupFailed("start: " + Utf16ToUtf8(module.LastErrorText()));

    // The meters while the source delivers: how often they read the floor.
    std::atomic<bool> metering{true};
    std::atomic<uint64_t> readings{0}, floorReadings{0};
    std::thread meter([&] {
        while (metering) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            float rmsRight = 0;
            module.AudioGetLevels(nullptr, nullptr, nullptr, &rmsRight);
            if (log.View().Audio == 0)
                continue;
            ++readings;
            floorReadings += rmsRight <= -96.0f;
        }
    });

    uint64_t written = 0, lastWriteMs = 0;
    bool writerFailed = false;
    {
        TClockWriter writer(pulse, kPipe, schedule);
        WaitUntil([&] { return writer.Written() >= seconds * kClockRate; }, (seconds + 30) * 1000);
        writer.Stop();
        written = writer.Written();
        lastWriteMs = writer.LastWriteMs();
        writerFailed = writer.Failed();
    }
    // Everything written is in (well within the 2 s after which the silence would start).
    WaitUntil([&] { return log.View().LastAudio >= written; }, 1500);
    metering = false;
    meter.join();
    const TPositionLog::TView v = log.View();
    const int32_t state = module.State();
    const size_t events = status.Size();
    const size_t losses = status.CountOf(ZOR_AUDIO_EVENT_LOST) + status.CountOf(ZOR_AUDIO_EVENT_LOST_IN_TEST);
    module.AudioStopCapture(0);
    module.AudioSetPcmCallback(nullptr, nullptr);
    module.AudioSetStatusCallback(nullptr, nullptr);
    module.AudioShutdown();

    std::printf("written=%" PRIu64 " lastWriteMs=%" PRIu64 " delivered=%" PRIu64 " audio=%" PRIu64
                " silence=%" PRIu64 " silenceBlocks=%" PRIu64 " broken=%" PRIu64 " minOffset=%" PRId64
                " maxOffset=%" PRId64 " misplaced=%" PRIu64 " lastAudio=%" PRIu64 " readings=%" PRIu64
                " floorReadings=%" PRIu64 " state=%d events=%zu losses=%zu writerFailed=%d\n",
                written, lastWriteMs, v.Delivered, v.Audio, v.Silence, v.SilenceBlocks, v.Broken, v.MinOffset,
                v.MaxOffset, v.Misplaced, v.LastAudio, readings.load(), floorReadings.load(), state, events,
                losses, writerFailed ? 1 : 0);
    return 0;
}
