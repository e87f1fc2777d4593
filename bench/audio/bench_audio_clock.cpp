// Recorded time against wall-clock time, for the audio module beside `parec` recording the
// same source in the same run, for every kind of source that hands its audio over late now
// and then: a null-sink monitor fed at real time, PulseAudio's sine generator (2 s at once),
// a pipe source fed in 2.5 s bursts, a pipe source whose writer is 3 s late every 30 s and
// then catches up, and a null-sink monitor whose sound server is stopped (SIGSTOP) for 1.5 s
// every 30 s. Each kind runs in a process of its own with its own private sound server, all
// kinds at once.
//
//   bench_audio_clock [MINUTES]          all kinds, MINUTES each (default 5), and the table
//   bench_audio_clock MINUTES --kind K   one kind (what the first form runs per kind)
//
// The ratio of a recorder is the audio it got between two moments over the time between
// them, 1.000 for a recording that keeps real time. A source that hands over seconds at once
// is seconds ahead right after it did so, so both moments are the ones at which the recorder
// was furthest ahead of the clock, one in the first and one in the last 30 s window after a
// 10 s settling time: the same point of the source's rhythm at both ends.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioClockSources.h"
#include "AudioModuleClient.h"
#include "PulseFixture.h"
#include "uReportingChild.h"
#include "uZORStrings.h"

namespace {

struct TKind {
    const char* Name;
    const char* Title;
};
constexpr TKind kKinds[] = {
    {"monitor", "null-sink monitor fed at real time"},
    {"sine", "module-sine-source (2 s at once)"},
    {"bursts", "pipe source, 2.5 s bursts"},
    {"pauses", "pipe source, writer 3 s late every 30 s"},
    {"server-paused", "null-sink monitor, server stopped 1.5 s every 30 s"},
};

constexpr uint64_t kSettleMs = 10000;
constexpr uint64_t kWindowMs = 30000;

int Fail(const std::string& Text)
{
    std::fprintf(stderr, "bench_audio_clock: %s\n", Text.c_str());
    return 1;
}

// Arrivals of one recorder: when (bench clock, ms) it had how many frames in all.
class TArrivals {
public:
    void Add(uint64_t Frames)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FFrames += Frames;
        FPoints.push_back({NowMs(), FFrames});
    }
    std::vector<std::pair<uint64_t, uint64_t>> Points()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FPoints;
    }

private:
    std::mutex FLock;
    uint64_t FFrames = 0;
    std::vector<std::pair<uint64_t, uint64_t>> FPoints;
};

// The module's PCM: every block counts. Silence the watchdog inserted is told from digital
// silence of the source (a null sink's monitor has plenty) by its thread: all-zero blocks
// that did not come on the thread that delivers the audio.
struct TModuleTap {
    TArrivals Arrivals;

    static void Callback(const void* Data, uint32_t Length, uint16_t, uint16_t, uint16_t, void* User)
    {
        auto* self = static_cast<TModuleTap*>(User);
        const auto* p = static_cast<const unsigned char*>(Data);
        bool zero = true;
        for (uint32_t i = 0; i < Length && zero; ++i)
            zero = p[i] == 0;
        {
            std::lock_guard<std::mutex> lock(self->FLock);
            TCounts& c = self->FByThread[std::this_thread::get_id()];
            (zero ? c.Zero : c.Sound) += Length / 4;
        }
        self->Arrivals.Add(Length / 4);
    }

    // Zero frames from every thread but the one that delivered the most sound.
    uint64_t InsertedFrames()
    {
        std::lock_guard<std::mutex> lock(FLock);
        std::thread::id capture;
        uint64_t most = 0;
        for (const auto& [thread, c] : FByThread)
            if (c.Sound >= most) {
                most = c.Sound;
                capture = thread;
            }
        uint64_t inserted = 0;
        for (const auto& [thread, c] : FByThread)
            if (thread != capture)
                inserted += c.Zero;
        return inserted;
    }

private:
    struct TCounts {
        uint64_t Sound = 0;
        uint64_t Zero = 0;
    };
    std::mutex FLock;
    std::map<std::thread::id, TCounts> FByThread;
};

// `parec` on a source of the private server, its raw output counted as it comes.
class TParec {
public:
    bool Start(const std::string& Source)
    {
        FPid = SpawnWithPipedOutput({"parec", "--device=" + Source, "--raw", "--format=s16le", "--rate=44100",
                                     "--channels=2", "--latency-msec=100"},
                                    &FOut);
        if (FPid < 0)
            return false;
        FReader = std::thread([this] {
            std::vector<char> buf(1 << 16);
            uint64_t odd = 0;
            for (;;) {
                const ssize_t n = read(FOut, buf.data(), buf.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                odd += static_cast<uint64_t>(n);
                Arrivals.Add(odd / 4);
                odd %= 4;
            }
        });
        return true;
    }
    void Stop()
    {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            int status;
            waitpid(FPid, &status, 0);
            FPid = -1;
        }
        if (FReader.joinable())
            FReader.join();
        if (FOut >= 0)
            close(FOut);
        FOut = -1;
    }
    ~TParec() { Stop(); }

    TArrivals Arrivals;

private:
    pid_t FPid = -1;
    int FOut = -1;
    std::thread FReader;
};

// Audio over time between the moments of the first and the last window at which the
// recording was furthest ahead of the clock; 0 when a window saw nothing.
double Ratio(const std::vector<std::pair<uint64_t, uint64_t>>& Points, uint64_t StartMs, uint64_t EndMs)
{
    auto mostAhead = [&](uint64_t From, uint64_t To) -> const std::pair<uint64_t, uint64_t>* {
        const std::pair<uint64_t, uint64_t>* best = nullptr;
        double bestLag = 0;
        for (const auto& p : Points) {
            if (p.first < From || p.first > To)
                continue;
            const double lag =
                static_cast<double>(p.first - StartMs) * kClockRate / 1000.0 - static_cast<double>(p.second);
            if (!best || lag < bestLag) {
                best = &p;
                bestLag = lag;
            }
        }
        return best;
    };
    const auto* a = mostAhead(StartMs + kSettleMs, StartMs + kSettleMs + kWindowMs);
    const auto* b = mostAhead(EndMs - kWindowMs, EndMs);
    if (!a || !b || b->first <= a->first)
        return 0;
    return static_cast<double>(b->second - a->second) /
           (static_cast<double>(b->first - a->first) * kClockRate / 1000.0);
}

// One kind, measured for Minutes; prints its result line.
int RunKind(const std::string& Kind, double Minutes)
{
    const bool pipe = Kind == "bursts" || Kind == "pauses";
    const bool monitor = Kind == "monitor" || Kind == "server-paused";
    if (!pipe && !monitor && Kind != "sine")
        return Fail("unknown kind " + Kind);
    TPulseFixture::TOptions options;
    options.ToneSource = Kind == "sine";
    options.NullSink = monitor;
    options.ToneIsDefault = Kind == "sine";
    TPulseFixture pulse(options);
    if (!pulse.Start())
        return Fail("sound server: " + pulse.LastError());
    std::string source = Kind == "sine" ? TPulseFixture::ToneSourceName : TPulseFixture::NullSinkMonitorName;
    std::string description =
        Kind == "sine" ? TPulseFixture::ToneSourceDescription : TPulseFixture::NullSinkMonitorDescription;
    if (pipe) {
        source = "zor_clock";
        description = "Fonte do relogio";
        if (!pulse.AddPipeSource(source, description))
            return Fail("pipe source: " + pulse.LastError());
    }
    if (monitor && !pulse.StartPlayback(TPulseFixture::Sine(440, 0.5)))
        return Fail("playback: " + pulse.LastError());

    TAudioModule module;
    TModuleTap tap;
    module.AudioSetPcmCallback(&TModuleTap::Callback, &tap);
    if (module.InitializeDefault() != ERR_OK)
        return Fail("initialise: " + Utf16ToUtf8(module.LastErrorText()));
    const std::u16string name = Utf8ToUtf16(description);
    int32_t device = -1;
    if (!WaitUntil([&] { return (device = module.FindDevice(name)) >= 0; }, 5000))
        return Fail("source not listed: " + source);

    TParec parec;
    const uint64_t startMs = NowMs();
    if (!parec.Start(source))
        return Fail("parec did not start");
    if (module.AudioStartCapture(device, -1, 0) != ERR_OK)
        return Fail("start: " + Utf16ToUtf8(module.LastErrorText()));

    std::unique_ptr<TClockWriter> writer;
    if (Kind == "bursts")
        writer = std::make_unique<TClockWriter>(pulse, source, TWriterSchedule::Bursts(2500, 2500));
    else if (Kind == "pauses")
        writer = std::make_unique<TClockWriter>(pulse, source, TWriterSchedule::Pauses(30000, 3000));

    const auto runMs = static_cast<uint64_t>(Minutes * 60000);
    const uint64_t endMs = startMs + runMs;
    // The server stopped 1.5 s in every 30 s, from 15 s on.
    for (uint64_t next = startMs + 15000; NowMs() < endMs;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (Kind == "server-paused" && NowMs() >= next && next + 1500 < endMs) {
            pulse.PauseServer(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            pulse.PauseServer(false);
            next += 30000;
        }
    }
    writer.reset();
    module.AudioStopCapture(0);
    parec.Stop();
    module.AudioSetPcmCallback(nullptr, nullptr);
    module.AudioShutdown();

    const auto modulePoints = tap.Arrivals.Points();
    const auto parecPoints = parec.Arrivals.Points();
    const double wallFrames = static_cast<double>(runMs) * kClockRate / 1000.0;
    std::printf("kind=%s module=%.5f parec=%.5f silence=%.3f moduleTotal=%.5f parecTotal=%.5f\n",
                Kind.c_str(), Ratio(modulePoints, startMs, endMs), Ratio(parecPoints, startMs, endMs),
                static_cast<double>(tap.InsertedFrames()) / kClockRate,
                modulePoints.empty() ? 0.0 : static_cast<double>(modulePoints.back().second) / wallFrames,
                parecPoints.empty() ? 0.0 : static_cast<double>(parecPoints.back().second) / wallFrames);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (minutes * 60000 < kSettleMs + 2 * kWindowMs)
        return Fail("MINUTES must leave room for the settling time and two 30 s windows");
    if (argc > 3 && std::strcmp(argv[2], "--kind") == 0)
        return RunKind(argv[3], minutes);

    std::printf("Each source kind for %.1f minutes, all at once, each with its own sound server.\n", minutes);
    TReportingChild children[std::size(kKinds)];
    for (size_t i = 0; i < std::size(kKinds); ++i)
        if (!children[i].Start({"/proc/self/exe", std::to_string(minutes), "--kind", kKinds[i].Name}))
            return Fail(std::string("cannot start the run of ") + kKinds[i].Name);

    std::printf("\n| source | ZOR_Audio recorded / wall clock | parec | difference | silence inserted | "
                "whole run, start-up included (ZOR_Audio / parec) |\n");
    std::printf("|---|---|---|---|---|---|\n");
    int failures = 0;
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        std::map<std::string, std::string> v = children[i].Finish();
        if (!v.count("module")) {
            std::printf("| %s | failed | | | | |\n", kKinds[i].Title);
            ++failures;
            continue;
        }
        const double m = std::atof(v["module"].c_str()), p = std::atof(v["parec"].c_str());
        std::printf("| %s | %.4f | %.4f | %+.4f | %s s | %.4f / %.4f |\n", kKinds[i].Title, m, p, m - p,
                    v["silence"].c_str(), std::atof(v["moduleTotal"].c_str()),
                    std::atof(v["parecTotal"].c_str()));
        if (std::fabs(m - p) > 0.001)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
