// Cost of the recorder module: the three slots of a typical station (128 kbit/s in 5-minute
// segments, 128 kbit/s in 10-minute segments, 320 kbit/s in 15-minute segments) fed stereo
// 44.1 kHz PCM through the module's exports as fast as the writers take it, against two
// anchors doing the same encoding work on the same PCM: the lame command and ffmpeg's segment
// muxer with libmp3lame, each with the recorder's encoder settings (CBR, quality 3, joint
// stereo, no ReplayGain) and each as three processes at once, one per slot.
//
// Three processes at once rather than everything pinned to one CPU: the slots run on three
// threads at once, so both sides then share the machine's cores and caches alike, the
// recorder's cost of doing so (rings, locks, three writers) stays in its figure, and wall
// time still says whether the slots really run in parallel.
//
// bench_recorder [minutes] [--rounds N]     CPU and wall seconds of each side over N rounds
//                                           (default 60 minutes, 5 rounds; the order of the
//                                           sides is reversed every round), min and median
// bench_recorder [minutes] --instructions   instructions of each side under callgrind
//                                           (default 2 minutes), with the audio and without
//                                           any; what the audio adds is compared, a ratio
//                                           that stays put on a loaded machine
// bench_recorder [minutes] --recorder-only  the recorder alone, once (also callgrind's child)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
// Without valgrind's header the recorder's count also holds making its PCM, in the run with
// audio and in the one without alike, so what the audio adds stays the same.
#define CALLGRIND_ZERO_STATS
#endif

#include "uBenchProcesses.h"
#include "uBenchRounds.h"
#include "uZORContracts.h"
#include "uZORModuleClient.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kRate = 44100;
constexpr int64_t kBlockFrames = 4410;  // 100 ms, like the capture
constexpr int64_t kLoopFrames = 20 * kRate;

struct TSlot {
    int32_t Kbps;
    int32_t Minutes;
};
constexpr TSlot kSlots[3] = {{128, 5}, {128, 10}, {320, 15}};
// How often the feeder looks whether the writers took more. Seldom enough that under
// callgrind the looking stays a negligible, steady share of the recorder's instructions;
// the rings still hold at least 9 s when it looks.
constexpr auto kPacePoll = std::chrono::milliseconds(20);

// 20 s of varied programme: tones gliding under an envelope plus noise, looped.
std::vector<int16_t> MakeLoop()
{
    std::vector<int16_t> pcm(static_cast<size_t>(kLoopFrames) * 2);
    uint32_t noise = 987654321u;
    double phaseL = 0, phaseR = 0;
    for (int64_t f = 0; f < kLoopFrames; ++f) {
        const double t = double(f) / kRate;
        const double env = 0.55 + 0.45 * std::sin(2 * M_PI * t / 4.0);
        phaseL += 2 * M_PI * (300 + 200 * std::sin(2 * M_PI * t / 20.0)) / kRate;
        phaseR += 2 * M_PI * (450 + 300 * std::sin(2 * M_PI * t / 10.0)) / kRate;
        noise = noise * 1664525u + 1013904223u;
        const double n = (int32_t(noise >> 16) - 32768) / 32768.0;
        const double l = env * (0.4 * std::sin(phaseL) + 0.15 * std::sin(7 * phaseL)) + 0.08 * n;
        const double r = env * (0.4 * std::sin(phaseR) + 0.12 * std::sin(5 * phaseR)) + 0.08 * n;
        pcm[2 * f] = int16_t(std::lround(l * 32767));
        pcm[2 * f + 1] = int16_t(std::lround(r * 32767));
    }
    return pcm;
}

struct TResult {
    bool Ok = false;
    double Cpu = 0, Wall = 0;
    double PeakMb = 0;  // own process only (a spawned child's figure includes the parent's pages)
};

// --- the recorder module -------------------------------------------------------------------

std::atomic<int> GOpens[3];
std::atomic<int> GProblems{0};

void OnEvent(int32_t Slot, int32_t Code, int32_t, const char16_t*, void*)
{
    if (Slot >= 0 && Slot < 3 && Code == ZOR_REC_EVENT_FILE_CREATED)
        ++GOpens[Slot];
    if (Code == ZOR_REC_EVENT_FATAL || Code == ZOR_REC_EVENT_DROPPED)
        ++GProblems;
}

TResult RunRecorder(const std::vector<int16_t>& Loop, int64_t TotalFrames, const std::string& Out)
{
    TResult r;
    TZORModuleClient<TZORRecorderExports> lib;
    if (const std::string error = lib.Load(ZOR_BENCH_APPDIR); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return r;
    }
    const auto init = lib.RecInitialize;
    const auto configure = lib.RecConfigureSlot;
    const auto start = lib.RecStartAll;
    const auto stop = lib.RecStopAll;
    const auto push = lib.RecPushPcm;
    const auto status = lib.RecGetSlotStatus;
    const auto setCallback = lib.RecSetEventCallback;
    const auto shutdown = lib.RecShutdown;

    const std::string libs = std::string(ZOR_BENCH_APPDIR) + "/Bibliotecas";
    const std::u16string libs16(libs.begin(), libs.end());
    if (init(libs16.c_str()) != 0)
        return r;
    setCallback(&OnEvent, nullptr);
    for (int32_t slot = 0; slot < 3; ++slot) {
        TZORRecorderConfig config{};
        config.StructSize = sizeof config;
        config.Enabled = ZOR_TRUE;
        config.SplitMinutes = kSlots[slot].Minutes;
        config.BitrateKbps = kSlots[slot].Kbps;
        const std::string folder = Out + "/rec" + std::to_string(slot + 1);
        const std::u16string folder16(folder.begin(), folder.end());
        CopyToWideBuffer(folder16, config.OutputFolder, ZOR_FOLDER_CHARS);
        if (configure(slot, &config) != 0)
            return r;
    }

    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double t0 = Now();
    if (start(44100, 2, 16) != 0)
        return r;
    // As fast as the slowest writer takes it, never more than 10 s ahead of it, so that no
    // ring overflows (a consumption estimate that never runs ahead of the writers).
    auto consumed = [&] {
        int64_t least = INT64_MAX;
        for (int32_t slot = 0; slot < 3; ++slot) {
            const int opens = GOpens[slot].load();
            TZORRecorderSlotStatus s;
            status(slot, &s);
            const int64_t segment = int64_t(kSlots[slot].Minutes) * 60 * kRate;
            least = std::min(least, opens == 0 ? 0 : (opens - 1) * segment + int64_t(s.ElapsedSeconds) * kRate);
        }
        return least;
    };
    int64_t known = 0;
    for (int64_t f = 0; f < TotalFrames; f += kBlockFrames) {
        while (f + kBlockFrames - known > 10 * kRate) {
            known = consumed();
            if (f + kBlockFrames - known > 10 * kRate)
                std::this_thread::sleep_for(kPacePoll);
        }
        push(Loop.data() + 2 * (f % kLoopFrames), uint32_t(kBlockFrames * 4));
    }
    stop(0);
    r.Wall = Now() - t0;
    getrusage(RUSAGE_SELF, &after);
    r.Cpu = CpuSeconds(after) - CpuSeconds(before);
    r.PeakMb = double(after.ru_maxrss) / 1024.0;
    shutdown();
    lib.Unload();
    r.Ok = GProblems.load() == 0;
    return r;
}

// --- the anchors ---------------------------------------------------------------------------

enum TSide { kRecorder, kLame, kFfmpeg };
constexpr const char* kSideNames[3] = {"recorder module (3 slots)", "lame, 3 at once", "ffmpeg, 3 at once"};

// The lame command for each slot: raw PCM in, the recorder's settings. The command computes
// ReplayGain unless told not to; the recorder does not.
std::vector<std::vector<std::string>> LameCommands(const std::string& Out)
{
    std::vector<std::vector<std::string>> runs;
    for (int i = 0; i < 3; ++i)
        runs.push_back({"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian",
                        "--noreplaygain", "-q", "3", "-m", "j", "--cbr", "-b", std::to_string(kSlots[i].Kbps), "-",
                        Out + "/lame" + std::to_string(i + 1) + ".mp3"});
    return runs;
}

// ffmpeg's segment muxer for each slot, cutting at the slot's segment length, with the
// recorder's settings and no ID3 tag (the recorder writes none); creates the output folders.
std::vector<std::vector<std::string>> FfmpegCommands(const std::string& Out)
{
    std::vector<std::vector<std::string>> runs;
    for (int i = 0; i < 3; ++i) {
        const std::string folder = Out + "/ffmpeg" + std::to_string(i + 1);
        fs::create_directories(folder);
        runs.push_back({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "s16le", "-ar", "44100",
                        "-ac", "2", "-i", "pipe:0", "-map", "0:a", "-c:a", "libmp3lame", "-b:a",
                        std::to_string(kSlots[i].Kbps) + "k", "-compression_level", "3", "-joint_stereo", "1", "-f",
                        "segment", "-segment_time", std::to_string(kSlots[i].Minutes * 60),
                        "-segment_format_options", "id3v2_version=0", folder + "/%03d.mp3"});
    }
    return runs;
}

std::vector<std::vector<std::string>> AnchorCommands(TSide Side, const std::string& Out)
{
    return Side == kLame ? LameCommands(Out) : FfmpegCommands(Out);
}

// One anchor side: its three commands at once; CPU of the three together.
TResult RunAnchor(TSide Side, const std::vector<int16_t>& Loop, int64_t TotalFrames, const std::string& Out)
{
    TResult r;
    const std::vector<TChildRun> runs = RunAtOnce(AnchorCommands(Side, Out), Loop, TotalFrames, r.Wall);
    r.Ok = true;
    for (const TChildRun& one : runs) {
        r.Ok = r.Ok && one.Ok;
        r.Cpu += one.Cpu;
    }
    return r;
}

// --- the recorder side ---------------------------------------------------------------------

size_t CountMp3(const std::string& Folder)
{
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Folder, ec))
        n += e.path().extension() == ".mp3";
    return n;
}

// One recorder run from a clean event count; also fails when a slot did not cut its
// segments where it should (every full segment, plus one for a rest).
TResult RecorderRound(const std::vector<int16_t>& Loop, int64_t TotalFrames, const std::string& Out)
{
    for (auto& opens : GOpens)
        opens = 0;
    GProblems = 0;
    TResult r = RunRecorder(Loop, TotalFrames, Out);
    for (int32_t slot = 0; slot < 3; ++slot) {
        const int64_t segment = int64_t(kSlots[slot].Minutes) * 60 * kRate;
        const size_t expected = size_t(std::max<int64_t>(1, (TotalFrames + segment - 1) / segment));
        const size_t files = CountMp3(Out + "/rec" + std::to_string(slot + 1));
        if (files != expected) {
            std::fprintf(stderr, "REC %d: %zu files, expected %zu\n", slot + 1, files, expected);
            r.Ok = false;
        }
    }
    return r;
}

// --- time: rounds --------------------------------------------------------------------------

double Ratio(double A, double B)
{
    return B > 0 ? A / B : 0.0;
}

int RunRounds(const std::vector<int16_t>& Loop, int64_t TotalFrames, int Rounds, const std::string& Out)
{
    std::vector<double> cpu[3], wall[3];
    bool ok = true;
    double peakMb = 0;
    for (int round = 0; round < Rounds; ++round) {
        // Reversed every other round, so that neither side always runs first or last.
        const TSide order[3] = {round % 2 == 0 ? kRecorder : kFfmpeg, kLame, round % 2 == 0 ? kFfmpeg : kRecorder};
        std::printf("round %d:", round + 1);
        for (const TSide side : order) {
            const std::string dir = Out + "/round";
            fs::create_directories(dir);
            const TResult r =
                side == kRecorder ? RecorderRound(Loop, TotalFrames, dir) : RunAnchor(side, Loop, TotalFrames, dir);
            std::error_code ec;
            fs::remove_all(dir, ec);
            ok = ok && r.Ok;
            cpu[side].push_back(r.Cpu);
            wall[side].push_back(r.Wall);
            if (side == kRecorder)
                peakMb = std::max(peakMb, r.PeakMb);
            std::printf("  %s CPU %.2f s wall %.2f s%s", side == kRecorder ? "recorder" : side == kLame ? "lame" : "ffmpeg",
                        r.Cpu, r.Wall, r.Ok ? "" : " FAILED");
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    std::printf("\n%-28s %10s %10s %10s %10s\n", "", "CPU min", "CPU median", "wall min", "wall median");
    for (const TSide side : {kRecorder, kLame, kFfmpeg})
        std::printf("%-28s %8.2f s %8.2f s %8.2f s %8.2f s\n", kSideNames[side], Smallest(cpu[side]),
                    Median(cpu[side]), Smallest(wall[side]), Median(wall[side]));
    std::printf("\n%-28s %10s %10s\n", "ratio", "of min", "of median");
    auto ratioLine = [&](const char* Name, const std::vector<double>* Of, TSide Anchor, const char* Goal) {
        std::printf("%-28s %10.3f %10.3f%s%s\n", Name, Ratio(Smallest(Of[kRecorder]), Smallest(Of[Anchor])),
                    Ratio(Median(Of[kRecorder]), Median(Of[Anchor])), *Goal ? "  " : "", Goal);
    };
    ratioLine("CPU recorder / lame", cpu, kLame, "(target <= 1.05)");
    ratioLine("CPU recorder / ffmpeg", cpu, kFfmpeg, "(target < 1)");
    ratioLine("wall recorder / lame", wall, kLame, "(slots run in parallel: close to 1)");
    ratioLine("wall recorder / ffmpeg", wall, kFfmpeg, "");
    std::printf("peak memory of the recorder  %6.1f MB  (target < 40)\n", peakMb);
    if (!ok)
        std::printf("a run FAILED: its figures do not count\n");
    return ok ? 0 : 1;
}

// --- instructions: callgrind ---------------------------------------------------------------

// The instructions of one side for TotalFrames of audio, all its processes under callgrind
// at once; 0 when a run failed.
uint64_t SideInstructions(TSide Side, const std::vector<int16_t>& Loop, int64_t TotalFrames, const std::string& Self,
                          const std::string& Out)
{
    const std::string dir = Out + "/side";
    fs::create_directories(dir);
    std::vector<std::vector<std::string>> commands;
    if (Side == kRecorder)
        commands.push_back({Self, std::to_string(TotalFrames / (60 * kRate)), "--recorder-only"});
    else
        commands = AnchorCommands(Side, dir);
    std::vector<std::string> files;
    for (auto& command : commands) {
        files.push_back(Out + "/callgrind." + std::to_string(files.size()));
        command = UnderCallgrind(files.back(), command);
    }
    double wall = 0;
    // The recorder makes its own PCM; the anchors read it from their standard input.
    const std::vector<TChildRun> runs = RunAtOnce(commands, Loop, Side == kRecorder ? 0 : TotalFrames, wall);
    uint64_t total = 0;
    bool ok = true;
    for (size_t i = 0; i < runs.size(); ++i) {
        const uint64_t n = CallgrindInstructions(files[i]);
        ok = ok && runs[i].Ok && n > 0;
        total += n;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    for (const auto& f : files)
        fs::remove(f, ec);
    return ok ? total : 0;
}

int RunInstructions(const std::vector<int16_t>& Loop, int64_t TotalFrames, const std::string& Self,
                    const std::string& Out)
{
    // The same run without audio gives each side's fixed cost (process or library start,
    // encoder set-up, stop); what the audio adds is the difference. ffmpeg alone starts with
    // some 230 million instructions, which would otherwise weigh on a short run.
    uint64_t with[3] = {}, without[3] = {};
    for (const TSide side : {kRecorder, kLame, kFfmpeg}) {
        with[side] = SideInstructions(side, Loop, TotalFrames, Self, Out);
        without[side] = SideInstructions(side, Loop, 0, Self, Out);
        std::printf("%-28s %14.1f M %12.1f M %14.1f M%s\n", kSideNames[side], double(with[side]) / 1e6,
                    double(without[side]) / 1e6, (double(with[side]) - double(without[side])) / 1e6,
                    with[side] > without[side] && without[side] > 0 ? "" : "  FAILED");
        std::fflush(stdout);
    }
    std::printf("\n%-34s %10s %10s\n", "instructions", "of audio", "whole run");
    for (const TSide anchor : {kLame, kFfmpeg})
        std::printf("%-34s %10.4f %10.4f\n", anchor == kLame ? "recorder / lame" : "recorder / ffmpeg",
                    Ratio(double(with[kRecorder] - without[kRecorder]), double(with[anchor] - without[anchor])),
                    Ratio(double(with[kRecorder]), double(with[anchor])));
    for (const TSide side : {kRecorder, kLame, kFfmpeg})
        if (with[side] <= without[side] || without[side] == 0)
            return 1;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    int minutes = -1, rounds = 5;
    bool recorderOnly = false, instructions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--recorder-only")
            recorderOnly = true;
        else if (a == "--instructions")
            instructions = true;
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos)
            minutes = std::atoi(a.c_str());
        else {
            std::fprintf(stderr, "usage: bench_recorder [minutes] [--rounds N | --instructions | --recorder-only]\n");
            return 2;
        }
    }
    if (minutes < 0)
        minutes = instructions ? 2 : 60;
    // No audio is a run only for the recorder alone (the fixed cost under callgrind).
    if ((minutes == 0 && !recorderOnly) || rounds < 1)
        return 2;
    const int64_t total = int64_t(minutes) * 60 * kRate;
    char tmpl[] = "/tmp/zor-bench-rec-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr)
        return 1;
    const std::string out = dir;
    const std::vector<int16_t> loop = MakeLoop();
    int rc = 0;
    if (recorderOnly) {
        // Under callgrind only what follows counts, not making the PCM.
        CALLGRIND_ZERO_STATS;
        const TResult rec = RecorderRound(loop, total, out);
        std::printf("%-28s CPU %8.2f s  wall %8.2f s  peak RSS %6.1f MB  %s\n", kSideNames[kRecorder], rec.Cpu,
                    rec.Wall, rec.PeakMb, rec.Ok ? "" : "FAILED");
        rc = rec.Ok ? 0 : 1;
    } else {
        std::printf("Recorder benchmark: %d min of stereo 44.1 kHz PCM, slots 128 kbit/s / 5 min, "
                    "128 kbit/s / 10 min, 320 kbit/s / 15 min\n",
                    minutes);
        if (instructions) {
            std::printf("Instructions under callgrind: with the audio, without (fixed cost), and what the audio adds\n\n");
            std::printf("%-28s %16s %14s %16s\n", "", "with audio", "without", "the audio's");
            const std::string self = fs::read_symlink("/proc/self/exe").string();
            rc = RunInstructions(loop, total, self, out);
        } else {
            std::printf("%d rounds, each side's three encoders at once\n\n", rounds);
            rc = RunRounds(loop, total, rounds, out);
        }
    }
    std::error_code ec;
    fs::remove_all(out, ec);
    return rc;
}
