// Cost of the recorder module: the three slots of a typical station (128 kbit/s in 5-minute
// segments, 128 kbit/s in 10-minute segments, 320 kbit/s in 15-minute segments) fed one hour
// of stereo 44.1 kHz PCM as fast as the writers take it, through the module's exports.
// Compared, in the same run, with the lame command encoding the same PCM at the three
// settings (three processes at once, as the slots run), and with one ffmpeg producing the
// same three segmented outputs. Prints CPU seconds, wall seconds, peak memory and the ratios.
//
// Usage: bench_recorder [minutes] [--recorder-only]   (default 60 minutes, all three runs)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "uZORContracts.h"
#include "uZORModuleClient.h"

extern char** environ;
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

double CpuSeconds(const rusage& U)
{
    return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) + double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
    if (Slot >= 0 && Slot < 3 && Code == 1)
        ++GOpens[Slot];
    if (Code == 3 || Code == 4)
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
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

// --- outside encoders ----------------------------------------------------------------------

// Runs the commands at the same time, each with the PCM written to its standard input by a
// thread of its own; CPU of each child alone, wall time of the whole set.
std::vector<TResult> RunPiped(const std::vector<std::vector<std::string>>& Commands, const std::vector<int16_t>& Loop,
                              int64_t TotalFrames, double& Wall)
{
    std::vector<TResult> results(Commands.size());
    std::vector<pid_t> pids(Commands.size(), -1);
    std::vector<std::thread> feeders;
    const double t0 = Now();
    for (size_t i = 0; i < Commands.size(); ++i) {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            continue;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        // lame warns on every raw-input run; success is read from the exit status.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (const auto& a : Commands[i])
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&pids[i], argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        if (rc != 0) {
            pids[i] = -1;
            close(in[1]);
            continue;
        }
        feeders.emplace_back([fd = in[1], &Loop, TotalFrames] {
            const char* p = reinterpret_cast<const char*>(Loop.data());
            for (int64_t f = 0; f < TotalFrames; f += kLoopFrames) {
                const int64_t bytes = std::min<int64_t>(kLoopFrames, TotalFrames - f) * 4;
                for (int64_t done = 0; done < bytes;) {
                    const ssize_t n = write(fd, p + done, size_t(bytes - done));
                    if (n <= 0)
                        break;
                    done += n;
                }
            }
            close(fd);
        });
    }
    for (auto& t : feeders)
        t.join();
    for (size_t i = 0; i < Commands.size(); ++i) {
        if (pids[i] < 0)
            continue;
        int wstatus = 0;
        rusage usage{};
        wait4(pids[i], &wstatus, 0, &usage);
        results[i].Wall = Now() - t0;
        results[i].Cpu = CpuSeconds(usage);
        results[i].Ok = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
    }
    Wall = Now() - t0;
    return results;
}

size_t CountMp3(const std::string& Folder)
{
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Folder, ec))
        n += e.path().extension() == ".mp3";
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    const bool recorderOnly = argc > 2 && std::strcmp(argv[2], "--recorder-only") == 0;
    if (minutes <= 0)
        return 2;
    const int64_t total = int64_t(minutes) * 60 * kRate;
    char tmpl[] = "/tmp/zor-bench-rec-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr)
        return 1;
    const std::string out = dir;
    const std::vector<int16_t> loop = MakeLoop();

    std::printf("Recorder benchmark: %d min of stereo 44.1 kHz PCM, slots 128 kbit/s / 5 min, "
                "128 kbit/s / 10 min, 320 kbit/s / 15 min\n\n", minutes);

    const TResult rec = RunRecorder(loop, total, out);
    std::printf("%-34s CPU %8.2f s  wall %8.2f s  peak RSS %6.1f MB  %s\n", "recorder module (3 slots)",
                rec.Cpu, rec.Wall, rec.PeakMb, rec.Ok ? "" : "FAILED");
    std::printf("%-34s files %zu / %zu / %zu\n", "", CountMp3(out + "/rec1"), CountMp3(out + "/rec2"),
                CountMp3(out + "/rec3"));

    if (recorderOnly) {
        std::error_code ec;
        fs::remove_all(out, ec);
        return rec.Ok ? 0 : 1;
    }

    // The three lame runs at the same time, as the three slots run: both sides then pay the
    // same for sharing the machine's cores and caches.
    std::vector<std::vector<std::string>> lameRuns;
    for (int i = 0; i < 3; ++i)
        lameRuns.push_back({"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian",
                            "--cbr", "-b", std::to_string(kSlots[i].Kbps), "-",
                            out + "/lame" + std::to_string(i) + ".mp3"});
    TResult lame;
    const std::vector<TResult> lameResults = RunPiped(lameRuns, loop, total, lame.Wall);
    lame.Ok = true;
    double slowestLameWall = 0;
    for (int i = 0; i < 3; ++i) {
        const TResult& one = lameResults[i];
        std::printf("%-34s CPU %8.2f s  wall %8.2f s  %s\n", ("lame --cbr -b " + std::to_string(kSlots[i].Kbps)).c_str(),
                    one.Cpu, one.Wall, one.Ok ? "" : "FAILED");
        lame.Ok = lame.Ok && one.Ok;
        lame.Cpu += one.Cpu;
        slowestLameWall = std::max(slowestLameWall, one.Wall);
    }

    std::vector<std::string> ff = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "s16le",
                                   "-ar", "44100", "-ac", "2", "-i", "pipe:0"};
    for (int i = 0; i < 3; ++i) {
        const std::string folder = out + "/ffmpeg" + std::to_string(i + 1);
        fs::create_directories(folder);
        for (const std::string& a : {std::string("-map"), std::string("0:a"), std::string("-c:a"),
                                     std::string("libmp3lame"), std::string("-b:a"),
                                     std::to_string(kSlots[i].Kbps) + "k", std::string("-f"), std::string("segment"),
                                     std::string("-segment_time"), std::to_string(kSlots[i].Minutes * 60),
                                     folder + "/%03d.mp3"})
            ff.push_back(a);
    }
    double ffmpegWall = 0;
    const TResult ffmpeg = RunPiped({ff}, loop, total, ffmpegWall)[0];
    std::printf("%-34s CPU %8.2f s  wall %8.2f s  %s\n", "ffmpeg segment muxer (3 outputs)", ffmpeg.Cpu,
                ffmpeg.Wall, ffmpeg.Ok ? "" : "FAILED");
    std::printf("%-34s CPU %8.2f s  wall %8.2f s\n", "lame, the three runs", lame.Cpu, lame.Wall);

    std::printf("\n");
    if (rec.Ok && lame.Ok && lame.Cpu > 0)
        std::printf("CPU recorder / three lame runs      %6.3f  (target <= 1.05)\n", rec.Cpu / lame.Cpu);
    if (rec.Ok && ffmpeg.Ok && ffmpeg.Cpu > 0)
        std::printf("CPU recorder / ffmpeg               %6.3f  (target < 1)\n", rec.Cpu / ffmpeg.Cpu);
    if (rec.Ok && lame.Ok && slowestLameWall > 0)
        std::printf("wall recorder / slowest lame run    %6.3f  (slots run in parallel: close to 1)\n",
                    rec.Wall / slowestLameWall);
    std::printf("peak memory of the recorder         %6.1f MB  (target < 40)\n", rec.PeakMb);

    std::error_code ec;
    fs::remove_all(out, ec);
    return rec.Ok ? 0 : 1;
}
