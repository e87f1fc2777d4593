// Soak run of the recorder module: a day of stereo 44.1 kHz 16-bit PCM (a varied signal, so
// no two frames in a row are alike) pushed in 100 ms capture blocks through the three slots
// (128 kbit/s in 5-minute, 192 kbit/s in 10-minute, 320 kbit/s in 15-minute segments, each
// slot in a temp folder of its own) as fast as the writers encode it. Pushing waits while a
// slot is more than 10 s behind, so no ring ever fills: an overflow (event 4) or a stopped
// slot (event 3) is a failure. Every simulated hour prints the resident memory and the open
// descriptors of the process, so that a leak shows as a trend. At the end every file must
// be a segment the module reported opened and closed, decode gapless (libmpg123) to exactly
// its segment's frames, with the same count in its Info frame, and join its neighbours with
// nothing shifted (its first and last second against the signal); per slot, the decoded
// frames add up to exactly what was pushed. Exits 1 on any failure.
//
// Usage: bench_recorder_soak [hours]   (default 24; fractions such as 0.5 for a quick run)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecorderHarness.h"

namespace {

constexpr int64_t kRate = 44100;
constexpr int64_t kBlockFrames = 4410;        // 100 ms, like the capture
constexpr int64_t kAheadFrames = 10 * kRate;  // well inside a writer's ring of about 23.8 s
constexpr int64_t kHourFrames = 3600 * kRate;
// A prime length: the loop never lines up with a block or a segment, so every segment
// starts at another point of the signal and a lost or doubled block shifts what follows.
constexpr int64_t kLoopFrames = 1000003;
constexpr int kStallMs = 60000;

struct TSlot {
    int32_t Kbps;
    int32_t Minutes;
    int64_t SegmentFrames() const { return int64_t(Minutes) * 60 * kRate; }
};
constexpr TSlot kSlots[3] = {{128, 5}, {192, 10}, {320, 15}};

// The harness signal over one loop, with one block more at the end so that any block
// starting inside the loop can be pushed straight from it.
std::vector<int16_t> MakeLoop()
{
    std::vector<int16_t> pcm;
    FillSignal(pcm, 0, kLoopFrames + kBlockFrames);
    std::copy_n(pcm.begin(), 2 * kBlockFrames, pcm.begin() + 2 * kLoopFrames);
    return pcm;
}

// SNR in dB of Decoded's frames [From, To) against the looped signal, Decoded's frame 0
// being stream frame FirstFrame.
double SnrAgainstLoop(const std::vector<int16_t>& Loop, const std::vector<int16_t>& Decoded, int64_t FirstFrame,
                      int64_t From, int64_t To)
{
    double signal = 0, noise = 0;
    for (int64_t i = std::max<int64_t>(From, 0); i < To; ++i)
        for (int c = 0; c < 2; ++c) {
            const double s = Loop[size_t(2 * ((FirstFrame + i) % kLoopFrames) + c)];
            const double d = s - Decoded[size_t(2 * i + c)];
            signal += s * s;
            noise += d * d;
        }
    return noise <= 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

long ResidentKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

int OpenDescriptors()
{
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != decltype(it)(); ++it)
        ++n;
    return n - 1;  // the listing's own descriptor
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct TSample {
    double Hours = 0;
    double Wall = 0;
    long RssKb = 0;
    int Fds = 0;
};

class TSoak {
public:
    explicit TSoak(int64_t TotalFrames) : FTotal(TotalFrames), FLoop(MakeLoop()) {}

    bool Record();
    void Verify();
    void Report() const;
    bool Ok() const { return FFailures.empty(); }

private:
    struct TFile {
        int32_t Slot;
        int64_t FirstFrame, Frames;
        std::string Path;
    };

    void Fail(const std::string& What)
    {
        std::lock_guard<std::mutex> lock(FFailLock);
        FFailures.push_back(What);
    }
    bool WaitForRoom(TPacedPush& Pacer, int64_t Pushed, int64_t& Known);
    void Sample(double Hours, double T0);
    void CheckEvents(int32_t Slot);
    void CheckFile(const TFile& File);

    const int64_t FTotal;
    const std::vector<int16_t> FLoop;
    TRecorderModule FMod;
    TEventLog FLog;
    TZORScratchFolder FDirs[3];
    std::vector<TSample> FSamples;
    std::vector<TFile> FFiles;
    int64_t FDecoded[3] = {0, 0, 0};
    double FRecordWall = 0, FVerifyWall = 0;
    std::mutex FFailLock;
    std::vector<std::string> FFailures;
};

void TSoak::Sample(double Hours, double T0)
{
    TSample s{Hours, Now() - T0, ResidentKb(), OpenDescriptors()};
    FSamples.push_back(s);
    std::printf("hour %5.2f  wall %8.1f s  VmRSS %7ld kB  fds %3d  files %d / %d / %d\n", s.Hours, s.Wall,
                s.RssKb, s.Fds, FLog.Count(0, ZOR_REC_EVENT_FILE_CREATED),
                FLog.Count(1, ZOR_REC_EVENT_FILE_CREATED), FLog.Count(2, ZOR_REC_EVENT_FILE_CREATED));
    std::fflush(stdout);
}

// Waits until every slot has consumed all but kAheadFrames of what the next block would
// make pushed; the estimate never runs ahead of the writers. False when a slot stopped or
// no writer made progress for kStallMs.
bool TSoak::WaitForRoom(TPacedPush& Pacer, int64_t Pushed, int64_t& Known)
{
    double lastProgress = Now();
    while (Pushed + kBlockFrames - Known > kAheadFrames) {
        int64_t least = INT64_MAX;
        for (int32_t slot = 0; slot < 3; ++slot) {
            if (FMod.Status(slot).State == ZOR_REC_STATE_ERROR || FLog.Count(slot, ZOR_REC_EVENT_FATAL) > 0) {
                Fail("slot " + std::to_string(slot + 1) + " stopped: " + FMod.LastErrorText());
                return false;
            }
            least = std::min(least, Pacer.Consumed(slot, kSlots[slot].SegmentFrames()));
        }
        if (least > Known) {
            Known = least;
            lastProgress = Now();
        } else if (Now() - lastProgress > kStallMs / 1000.0) {
            Fail("the writers made no progress for " + std::to_string(kStallMs / 1000) + " s");
            return false;
        }
        if (Pushed + kBlockFrames - Known > kAheadFrames)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool TSoak::Record()
{
    std::string error;
    if (!FMod.Load(error)) {
        Fail(error);
        return false;
    }
    if (FMod.RecInitialize(LibraryFolder().c_str()) != 0) {
        Fail("initialize: " + FMod.LastErrorText());
        return false;
    }
    FMod.RecSetEventCallback(&TEventLog::Callback, &FLog);
    for (int32_t slot = 0; slot < 3; ++slot)
        if (FMod.Configure(slot, true, kSlots[slot].Minutes, kSlots[slot].Kbps, FDirs[slot].Path()) != 0) {
            Fail("configure slot " + std::to_string(slot + 1) + ": " + FMod.LastErrorText());
            return false;
        }

    const double t0 = Now();
    Sample(0, t0);
    if (FMod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE) != 0) {
        Fail("start: " + FMod.LastErrorText());
        return false;
    }
    TPacedPush pacer;
    pacer.Module = &FMod;
    pacer.Log = &FLog;
    int64_t pushed = 0, known = 0;
    int64_t nextHour = kHourFrames;
    while (pushed < FTotal) {
        const int64_t n = std::min(kBlockFrames, FTotal - pushed);
        if (!WaitForRoom(pacer, pushed, known))
            break;
        FMod.RecPushPcm(FLoop.data() + 2 * (pushed % kLoopFrames), uint32_t(n * 4));
        pushed += n;
        if (pushed >= nextHour || pushed == FTotal) {
            Sample(double(pushed) / kHourFrames, t0);
            nextHour += kHourFrames;
        }
    }
    if (FMod.RecStopAll(ZOR_STOP_REASON_USER) != 0)
        Fail("stop: " + FMod.LastErrorText());
    FRecordWall = Now() - t0;
    for (int32_t slot = 0; slot < 3; ++slot)
        CheckEvents(slot);
    FMod.RecShutdown();
    FMod.Unload();
    return pushed == FTotal;
}

// Events of a slot: opened, closed, opened, closed... with the same names, never a drop or a
// stop; the folder holds exactly the files opened, in the order of their opening.
void TSoak::CheckEvents(int32_t Slot)
{
    const std::string tag = "slot " + std::to_string(Slot + 1) + ": ";
    const std::vector<TRecEvent> events = FLog.EventsOf(Slot);
    std::vector<std::string> opened;
    for (size_t i = 0; i < events.size(); ++i) {
        const TRecEvent& e = events[i];
        if (e.Code == ZOR_REC_EVENT_FILE_CREATED)
            opened.push_back(e.Detail);
        if (e.Code == ZOR_REC_EVENT_DROPPED)
            Fail(tag + "audio dropped: " + e.Detail);
        if (e.Code == ZOR_REC_EVENT_FATAL)
            Fail(tag + "stopped: " + e.Detail);
        if (e.Code == ZOR_REC_EVENT_FILE_CLOSED &&
            (opened.empty() || e.Detail != opened.back() || i == 0 || events[i - 1].Code != 1))
            Fail(tag + "closed a file it had not opened last: " + e.Detail);
    }
    if (FLog.Count(Slot, ZOR_REC_EVENT_FILE_CLOSED) != int(opened.size()))
        Fail(tag + std::to_string(opened.size()) + " files opened, " +
             std::to_string(FLog.Count(Slot, ZOR_REC_EVENT_FILE_CLOSED)) + " closed");
    const TZORRecorderSlotStatus status = FMod.Status(Slot);
    if (status.State != 2 || status.LastErrorCode != 0)
        Fail(tag + "state " + std::to_string(status.State) + ", error " + std::to_string(status.LastErrorCode) +
             " after the stop");
    std::vector<std::string> sorted = opened;
    std::sort(sorted.begin(), sorted.end());
    if (ListMp3(FDirs[Slot].Path()) != sorted)
        Fail(tag + "the folder holds other files than the ones opened");

    const int64_t segment = kSlots[Slot].SegmentFrames();
    for (size_t i = 0; i < opened.size(); ++i) {
        const int64_t first = int64_t(i) * segment;
        FFiles.push_back({Slot, first, std::min(segment, FTotal - first), opened[i]});
    }
    const int64_t expectedFiles = (FTotal + segment - 1) / segment;
    if (int64_t(opened.size()) != expectedFiles)
        Fail(tag + std::to_string(opened.size()) + " files, expected " + std::to_string(expectedFiles));
}

void TSoak::CheckFile(const TFile& File)
{
    std::vector<int16_t> pcm;
    std::string error;
    if (!DecodeMp3(File.Path, pcm, error)) {
        Fail(error);
        return;
    }
    const int64_t frames = int64_t(pcm.size() / 2);
    {
        std::lock_guard<std::mutex> lock(FFailLock);
        FDecoded[File.Slot] += frames;
    }
    if (frames != File.Frames)
        Fail(File.Path + ": decodes to " + std::to_string(frames) + " frames, expected " + std::to_string(File.Frames));
    const int64_t promised = InfoFrameSamples(File.Path);
    if (promised != File.Frames)
        Fail(File.Path + ": Info frame gives " + std::to_string(promised) + " frames, expected " +
             std::to_string(File.Frames));
    if (frames != File.Frames)
        return;
    // Its ends against the signal: audio lost, doubled or moved across a boundary shows here.
    const int64_t edge = std::min(kRate, frames);
    const double head = SnrAgainstLoop(FLoop, pcm, File.FirstFrame, 0, edge);
    const double tail = SnrAgainstLoop(FLoop, pcm, File.FirstFrame, frames - edge, frames);
    if (head < 15.0 || tail < 15.0)
        Fail(File.Path + ": first / last second " + std::to_string(head) + " / " + std::to_string(tail) +
             " dB against the signal");
}

void TSoak::Verify()
{
    const double t0 = Now();
    std::atomic<size_t> next{0};
    const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i = next++; i < FFiles.size(); i = next++)
                CheckFile(FFiles[i]);
        });
    for (auto& t : pool)
        t.join();
    for (int32_t slot = 0; slot < 3; ++slot)
        if (FDecoded[slot] != FTotal)
            Fail("slot " + std::to_string(slot + 1) + ": decoded " + std::to_string(FDecoded[slot]) +
                 " frames in all, pushed " + std::to_string(FTotal));
    FVerifyWall = Now() - t0;
}

void TSoak::Report() const
{
    std::printf("\nrecording wall %.1f s (%.0fx real time), verifying wall %.1f s\n", FRecordWall,
                FRecordWall > 0 ? double(FTotal) / kRate / FRecordWall : 0.0, FVerifyWall);
    if (FSamples.size() >= 3) {
        const TSample& first = FSamples[1];
        const TSample& last = FSamples.back();
        std::printf("VmRSS at hour %.2f %ld kB, at hour %.2f %ld kB; fds %d and %d (before the start: %ld kB, %d)\n",
                    first.Hours, first.RssKb, last.Hours, last.RssKb, first.Fds, last.Fds, FSamples[0].RssKb,
                    FSamples[0].Fds);
    }
    for (int32_t slot = 0; slot < 3; ++slot) {
        int files = 0;
        for (const TFile& f : FFiles)
            files += f.Slot == slot;
        std::printf("slot %d (%d kbit/s, %d min): %d files, %.4f h decoded\n", slot + 1, kSlots[slot].Kbps,
                    kSlots[slot].Minutes, files, double(FDecoded[slot]) / kHourFrames);
    }
    std::printf("failures: %zu\n", FFailures.size());
    for (const std::string& f : FFailures)
        std::printf("  FAIL %s\n", f.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
    if (!(hours > 0) || hours > 24 * 30)
        return 2;
    const int64_t total = std::llround(hours * kHourFrames);
    std::printf("Recorder soak: %.2f h of stereo 44.1 kHz PCM, slots 128 kbit/s / 5 min, 192 kbit/s / 10 min, "
                "320 kbit/s / 15 min\n\n", hours);
    TSoak soak(total);
    if (soak.Record())
        soak.Verify();
    soak.Report();
    return soak.Ok() ? 0 : 1;
}
