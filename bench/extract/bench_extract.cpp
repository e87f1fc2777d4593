// Extracting one hour from 60 one-minute segments: "ZORVigil --extrair" against what a
// technician would do without it, ffmpeg's concat demuxer over the same files with
// "-ss ... -to ...", once re-encoding at the recorder's settings (128 kbit/s CBR, LAME
// quality 3) and once copying the frames. Sides alternate over rounds (order reversed every
// round); each reports wall and CPU time (min and median) and peak memory, then where its
// result's audio lies against the source just after every join (the signal's phase tells
// each sample's source position) and its length against the hour's 158 760 000 frames.
//
//   bench_extract [--rounds N]       (default 3)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "uBenchRounds.h"
#include "uClipFixture.h"
#include "uMp3Decode.h"
#include "uPhaseSignal.h"
#include "uZORStrings.h"

extern char** environ;

namespace {

constexpr int kSegments = 60;
constexpr int64_t kSegmentFrames = 60 * kRate;
constexpr int64_t kWindow = 8192;

struct TSide {
    const char* Name;
    std::vector<std::string> Command;
    std::string Output;
    std::vector<double> Wall, Cpu;
    long PeakKb = 0;
    bool Failed = false;
};

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs Command with standard output and error on /dev/null; false unless it exits with 0.
bool RunTimed(const std::vector<std::string>& Command, double& Wall, double& Cpu, long& PeakKb)
{
    std::vector<std::string> args = Command;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double start = Now();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Wall = Now() - start;
    Cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    PeakKb = std::max(PeakKb, usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Where the output's audio lies after each join against where it belongs, in frames.
void ReportAccuracy(const TSide& Side)
{
    std::vector<int16_t> pcm;
    std::string error;
    if (!DecodeMp3(Side.Output, pcm, error)) {
        std::printf("%-22s cannot decode: %s\n", Side.Name, error.c_str());
        return;
    }
    const int64_t frames = int64_t(pcm.size() / 2);
    const int64_t expected = kSegments * kSegmentFrames;
    int64_t worst = 0, last = 0;
    int joins = 0;
    for (int k = 1; k < kSegments; ++k) {
        // Just after the join, where the audio of segment k should start.
        const int64_t at = k * kSegmentFrames + 2048;
        if (at + kWindow > frames)
            break;
        const int64_t found = LocateSource(pcm, at, kWindow, at, 60000);
        last = found - at;
        worst = std::max<int64_t>(worst, std::llabs(last));
        ++joins;
    }
    const int64_t head = LocateSource(pcm, 0, kWindow, 0, 60000);
    // Where the result is in place, the codec's error along it, per 1152-frame block: a
    // seam (a join of segments or of encoders) would stand out above the median.
    if (frames == expected && head == 0) {
        double worstBlock = 0, medianBlock = 0;
        ResidualBlocks(pcm, 0, frames, 0, 1152, worstBlock, medianBlock);
        std::printf("%-22s codec error per 1152-frame block: worst %.0f, median %.0f (signal RMS 9830)\n", Side.Name,
                    worstBlock, medianBlock);
    }
    std::printf("%-22s length %+lld frames; start %+lld; after the joins: worst %lld, last %+lld frames (%d joins)\n",
                Side.Name, static_cast<long long>(frames - expected), static_cast<long long>(head),
                static_cast<long long>(worst), static_cast<long long>(last), joins);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    ::setenv("TZ", "UTC0", 1);

    TZORScratchFolder tmp;
    const std::string rec = tmp.Sub("REC1");
    std::printf("recording %d one-minute segments with the recorder module...\n", kSegments);
    std::fflush(stdout);
    std::vector<std::string> opened;
    std::string error;
    if (!RecordPhaseSessions(tmp.Sub("raw"), {kSegments * kSegmentFrames}, opened, error) ||
        int(opened.size()) != kSegments) {
        std::fprintf(stderr, "recording failed: %s (%zu files)\n", error.c_str(), opened.size());
        return 1;
    }
    std::filesystem::create_directories(rec);
    std::ofstream list(tmp.Sub("concat.txt"));
    for (int k = 0; k < kSegments; ++k) {
        const std::string name = StrFormat("%s/2025-03-07_10-%02d-00.mp3", rec.c_str(), k);
        std::filesystem::rename(opened[size_t(k)], name);
        list << "file '" << name << "'\n";
    }
    list.close();

    const std::string program = std::string(ZOR_BENCH_APPDIR) + "/ZORVigil";
    TSide sides[] = {
        {"ZORVigil --extrair",
         {program, "--extrair", "--pasta", rec, "--de", "2025-03-07 10:00:00", "--ate", "2025-03-07 11:00:00", "--saida",
          tmp.Sub("ours.mp3")},
         tmp.Sub("ours.mp3"), {}, {}},
        {"ffmpeg concat, LAME",
         {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-ss", "0", "-to", "3600", "-i",
          tmp.Sub("concat.txt"), "-c:a", "libmp3lame", "-b:a", "128k", "-compression_level", "3", tmp.Sub("ffmpeg.mp3")},
         tmp.Sub("ffmpeg.mp3"), {}, {}},
        {"ffmpeg concat, copy",
         {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-ss", "0", "-to", "3600", "-i",
          tmp.Sub("concat.txt"), "-c", "copy", tmp.Sub("ffmpeg-copy.mp3")},
         tmp.Sub("ffmpeg-copy.mp3"), {}, {}},
    };
    const size_t n = std::size(sides);
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < n; ++i) {
            TSide& side = sides[r % 2 == 0 ? i : n - 1 - i];
            std::filesystem::remove(side.Output);
            double wall = 0, cpu = 0;
            if (!RunTimed(side.Command, wall, cpu, side.PeakKb))
                side.Failed = true;
            side.Wall.push_back(wall);
            side.Cpu.push_back(cpu);
        }

    std::printf("\none hour (60 x 1 min, 128 kbit/s) cut 10:00:00-11:00:00, %d rounds\n", rounds);
    std::printf("%-22s %10s %10s %10s %10s %10s\n", "side", "wall min", "wall med", "cpu min", "cpu med", "peak MiB");
    for (const TSide& s : sides)
        std::printf("%-22s %9.2fs %9.2fs %9.2fs %9.2fs %10.1f%s\n", s.Name, Smallest(s.Wall), Median(s.Wall),
                    Smallest(s.Cpu), Median(s.Cpu), double(s.PeakKb) / 1024.0, s.Failed ? "  (failed)" : "");
    std::printf("wall time ratio ffmpeg LAME / ZORVigil: %.2f (median)\n", Median(sides[1].Wall) / Median(sides[0].Wall));
    std::printf("\naccuracy against the source (0 everywhere is exact):\n");
    for (const TSide& s : sides)
        ReportAccuracy(s);
    return 0;
}
