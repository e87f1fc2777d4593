// Cost of the loudness record per hour of audio, beside what a station would run instead:
// ffmpeg's ebur128 filter with true peak on the same PCM, and libebur128 driven directly with
// the same measures (integrated loudness, range, true peak, momentary every 100 ms). The
// built ZOR_Loudness.so measures REC 1 alone (one segment length, the usual station) and three
// recorders of three lengths (their segments cut apart, the true peak shared); its CPU is the
// whole process's (the measuring thread and the pushes). The hour is a five-minute programme
// (speech-like bursts of band-limited noise, music-like chords, pauses, levels between -32
// and -14 dBFS) played 12
// times. The sides take turns over the rounds; min and median count. The figures of the hour
// from REC 1's line of loudness.csv stand beside ffmpeg's summary.
//
//   bench_loudness [minutes] [--rounds N]      (60 minutes, 3 rounds)
#include <ebur128.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "uBenchProcesses.h"
#include "uBenchRounds.h"
#include "uZORContracts.h"
#include "uZORLoudnessCsv.h"
#include "uZORModuleClient.h"
#include "uZORStrings.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRate = 44100;
constexpr int64_t kBlockFrames = kRate / 10;

// Five minutes of programme: 20 s scenes, each its own kind and level.
std::vector<int16_t> MakeProgramme()
{
    const int64_t frames = 300 * int64_t(kRate);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    uint32_t noise = 12345;
    // Programme is band-limited: the noise goes through two poles at 6 kHz (white noise up to
    // 22 kHz would make the true peak a matter of each meter's interpolation filter).
    const double pole = 1.0 - std::exp(-2.0 * M_PI * 6000.0 / kRate);
    double low1 = 0.0, low2 = 0.0;
    const double levels[] = {-18, -23, -14, -28, -20, -32, -16, -24, -19, -26, -15, -22, -30, -17, -21};
    for (int64_t f = 0; f < frames; ++f) {
        const double t = double(f) / kRate;
        const int scene = int(t / 20.0);
        const double level = levels[scene % 15];
        noise = noise * 1664525u + 1013904223u;
        low1 += pole * ((int32_t(noise >> 16) - 32768) / 32768.0 - low1);
        low2 += pole * (low1 - low2);
        const double n = 2.0 * low2;
        double v;
        if (scene % 3 == 0) {
            // Speech-like: noise in syllables, a pause every 4 s.
            const double syllable = 0.5 + 0.5 * std::sin(2 * M_PI * 4.0 * t);
            v = std::fmod(t, 4.0) < 3.4 ? n * syllable : 0.0;
        } else {
            // Music-like: a chord and some noise, a slow swell.
            v = 0.4 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 277.2 * t) +
                0.2 * std::sin(2 * M_PI * 329.6 * t) + 0.1 * n;
            v *= 0.75 + 0.25 * std::sin(2 * M_PI * t / 7.0);
        }
        const double amplitude = std::pow(10.0, level / 20.0) * 32767.0;
        const double l = std::clamp(v * amplitude, -32768.0, 32767.0);
        const double r = std::clamp(v * amplitude * (scene % 2 ? 0.8 : 1.0), -32768.0, 32767.0);
        pcm[2 * size_t(f)] = int16_t(std::lround(l));
        pcm[2 * size_t(f) + 1] = int16_t(std::lround(r));
    }
    return pcm;
}

double ProcessCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

struct TFigures {
    double Lufs = NAN, Lra = NAN, Peak = NAN, Momentary = NAN;
};

using TLoudness = TZORModuleClient<TZORLoudnessExports>;

// The module: Minutes of Programme pushed in 100 ms blocks, never more than 5 s ahead of its
// measurement (its ring drops what does not fit); REC 1's line read back.
double RunModule(TLoudness& Lib, const std::vector<int16_t>& Programme, int64_t Frames,
                 const std::vector<int32_t>& SlotMinutes, const fs::path& Folder, TFigures& Out)
{
    for (size_t slot = 0; slot < 3; ++slot) {
        TZORRecorderConfig c{};
        c.StructSize = sizeof c;
        c.Enabled = ZORBoolOf(slot < SlotMinutes.size());
        c.SplitMinutes = slot < SlotMinutes.size() ? SlotMinutes[slot] : 5;
        c.BitrateKbps = 128;
        Lib.LoudConfigureSlot(int32_t(slot), &c);
    }
    Lib.LoudConfigure(-40.0f);
    fs::remove(Folder / ZOR_LOUDNESS_CSV_NAME);
    const std::string file = (Folder / "hora.mp3").string();
    std::ofstream(file) << "mp3";
    const double cpu0 = ProcessCpu();
    Lib.LoudStart(kRate, 2, 16);
    Lib.LoudRecorderEvent(0, ZOR_REC_EVENT_FILE_CREATED, Utf8ToUtf16(file).c_str());
    const auto* bytes = reinterpret_cast<const uint8_t*>(Programme.data());
    const int64_t loopFrames = int64_t(Programme.size() / 2);
    for (int64_t f = 0; f < Frames; f += kBlockFrames) {
        for (;;) {
            int64_t measured = 0;
            Lib.LoudGetState(nullptr, nullptr, nullptr, &measured);
            if (f - measured < 5 * int64_t(kRate))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const int64_t n = std::min(kBlockFrames, Frames - f);
        Lib.LoudPushPcm(bytes + (f % loopFrames) * 4, uint32_t(n * 4));
    }
    Lib.LoudRecorderEvent(0, ZOR_REC_EVENT_FILE_CLOSED, Utf8ToUtf16(file).c_str());
    Lib.LoudStop();
    const double cpu = ProcessCpu() - cpu0;

    std::ifstream in(Folder / ZOR_LOUDNESS_CSV_NAME);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    std::vector<double> fields;
    std::stringstream ss(line);
    for (std::string field; std::getline(ss, field, ';');) {
        std::replace(field.begin(), field.end(), ',', '.');
        fields.push_back(std::atof(field.c_str()));
    }
    if (fields.size() == 8)
        Out = {fields[3], fields[4], fields[5], fields[6]};
    return cpu;
}

// libebur128 itself, the measures the module keeps for one recorder.
double RunLibrary(const std::vector<int16_t>& Programme, int64_t Frames)
{
    timespec t0{}, t1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    const int64_t loopFrames = int64_t(Programme.size() / 2);
    double momentary = -HUGE_VAL, value = 0;
    for (int64_t f = 0; f < Frames; f += kBlockFrames) {
        const int64_t n = std::min(kBlockFrames, Frames - f);
        ebur128_add_frames_short(st, Programme.data() + (f % loopFrames) * 2, size_t(n));
        ebur128_loudness_momentary(st, &value);
        momentary = std::max(momentary, value);
    }
    ebur128_loudness_global(st, &value);
    ebur128_loudness_range(st, &value);
    ebur128_true_peak(st, 0, &value);
    ebur128_destroy(&st);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    return double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9;
}

// ffmpeg's summary, and the largest momentary value of its 100 ms lines.
TFigures ReadFfmpeg(const std::string& Log)
{
    TFigures f;
    std::ifstream in(Log);
    double momentary = -HUGE_VAL;
    for (std::string line; std::getline(in, line);) {
        const auto after = [&](const char* Key, double& Into) {
            const size_t at = line.find(Key);
            if (at != std::string::npos)
                Into = std::atof(line.c_str() + at + std::strlen(Key));
            return at != std::string::npos;
        };
        double m;
        if (line.find("t:") != std::string::npos && after(" M:", m))
            momentary = std::max(momentary, m);
        else if (!after("I:", f.Lufs) && !after("LRA:", f.Lra))
            after("Peak:", f.Peak);
    }
    f.Momentary = momentary;
    return f;
}

std::string Row(const char* Name, const std::vector<double>& Cpu, double Hours, double Anchor)
{
    char text[200];
    const double perHour = Smallest(Cpu) / Hours;
    std::snprintf(text, sizeof text, "%-44s %7.2f  %7.2f   %6.3f %%   %5.2f\n", Name, perHour,
                  Median(Cpu) / Hours, perHour / 36.0, Anchor > 0 ? perHour / Anchor : 1.0);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    int minutes = 60, rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            minutes = std::max(1, std::atoi(argv[i]));
    }
    TLoudness lib;
    if (const std::string error = lib.Load(ZOR_BENCH_APPDIR); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    char tmpl[] = "/tmp/zor-bench-loudness-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path folder = tmpl;
    const std::string ffmpegLog = (folder / "ffmpeg.log").string();

    const std::vector<int16_t> programme = MakeProgramme();
    const int64_t frames = int64_t(minutes) * 60 * kRate;
    const double hours = minutes / 60.0;
    const std::vector<std::string> ffmpeg = {
        "ffmpeg", "-hide_banner", "-nostats",          "-f", "s16le", "-ar", "44100", "-ac", "2", "-i",
        "pipe:0", "-af",          "ebur128=peak=true", "-f", "null",  "-"};
    std::vector<double> oneCpu, threeCpu, libCpu, ffCpu;
    TFigures ours, theirs, three;
    for (int r = 0; r < rounds; ++r) {
        // A rotating order, so no side always runs first on a cold cache or a busy machine.
        std::vector<std::function<void()>> sides = {
            [&] { oneCpu.push_back(RunModule(lib, programme, frames, {minutes}, folder, ours)); },
            [&] {
                threeCpu.push_back(RunModule(lib, programme, frames, {minutes, 5, 15}, folder, three));
            },
            [&] { libCpu.push_back(RunLibrary(programme, frames)); },
            [&] {
                double wall = 0;
                const std::vector<TChildRun> run = RunAtOnce({ffmpeg}, programme, frames, wall, {ffmpegLog});
                if (run.empty() || !run[0].Ok) {
                    std::fprintf(stderr, "ffmpeg failed (log: %s)\n", ffmpegLog.c_str());
                    std::exit(1);
                }
                ffCpu.push_back(run[0].Cpu);
                theirs = ReadFfmpeg(ffmpegLog);
            },
        };
        std::rotate(sides.begin(), sides.begin() + (r % int(sides.size())), sides.end());
        for (auto& side : sides)
            side();
    }

    const double anchor = Smallest(ffCpu) / hours;
    std::printf("Loudness record: %d min of 44.1 kHz stereo, %d round(s); CPU seconds per hour of audio\n\n",
                minutes, rounds);
    std::printf("%-44s %7s  %7s   %8s   %5s\n", "side", "min", "median", "of a core", "vs ffmpeg");
    std::printf("%s", Row("ZOR_Loudness, REC 1", oneCpu, hours, anchor).c_str());
    std::printf("%s", Row("ZOR_Loudness, 3 recorders (3 lengths)", threeCpu, hours, anchor).c_str());
    std::printf("%s", Row("libebur128 directly (I, LRA, true peak, M)", libCpu, hours, anchor).c_str());
    std::printf("%s", Row("ffmpeg -af ebur128=peak=true", ffCpu, hours, anchor).c_str());
    std::printf("\nFigures of the %d min       ZOR_Loudness    ffmpeg   difference\n", minutes);
    const auto figure = [](const char* Name, double A, double B) {
        std::printf("%-26s %10.2f %10.1f %10.2f\n", Name, A, B, A - B);
    };
    figure("integrated (LUFS)", ours.Lufs, theirs.Lufs);
    figure("range (LU)", ours.Lra, theirs.Lra);
    figure("true peak (dBTP)", ours.Peak, theirs.Peak);
    figure("max momentary (LUFS)", ours.Momentary, theirs.Momentary);
    std::printf("(3 recorders, REC 1: %.2f LUFS, %.2f LU, %.2f dBTP, %.2f LUFS)\n", three.Lufs, three.Lra,
                three.Peak, three.Momentary);
    fs::remove_all(folder);
    return 0;
}
