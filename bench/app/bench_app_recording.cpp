// Whole-program cost: the built program, from a scratch copy of its folder and as a user of
// its own, records one 128 kbit/s slot in 5-minute segments from the private sound server's
// tone while its window is shown on a private X server (or offscreen) and refreshes ten times
// a second. After a warm-up it measures a period: resident memory (VmRSS, VmHWM) at the start
// and the end, CPU of all its threads as a share of one core, and the bytes recorded. For
// comparison the lame command encodes as much audio (a 440 Hz tone, CBR 128, no ReplayGain)
// and its CPU time is given as the same share of that period, so the encoder's part of the
// whole shows. Then SIGTERM must end the program with exit code 0. Exits 1 on any failure,
// and when the bytes recorded stray from 128 kbit/s of real time.
//
// Usage: bench_app_recording [measured seconds (60)] [warm-up seconds (10)] [--offscreen] [--pipe]
//   --offscreen: QT_QPA_PLATFORM=offscreen instead of the X server (nothing is painted)
//   --pipe: a pipe source fed with a 440 Hz tone in real time instead of the server's tone
//           source (which hands the capture stream holes)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PulseFixture.h"
#include "uDesktopSession.h"
#include "uPipeFeeder.h"
#include "uProgramRun.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;
constexpr double kTargetRssMb = 80.0;
constexpr double kTargetCpuPercent = 5.0;

struct TArgs {
    int MeasureSeconds = 60;
    int WarmupSeconds = 10;
    bool Offscreen = false;
    bool Pipe = false;
};

constexpr const char* kPipe = "zor_bench_input";
constexpr const char* kPipeDescription = "Entrada do bench";

TArgs ParseArgs(int argc, char** argv)
{
    TArgs a;
    std::vector<int*> numbers{&a.MeasureSeconds, &a.WarmupSeconds};
    size_t next = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--offscreen") == 0)
            a.Offscreen = true;
        else if (std::strcmp(argv[i], "--pipe") == 0)
            a.Pipe = true;
        else if (next < numbers.size())
            *numbers[next++] = std::atoi(argv[i]);
    }
    return a;
}

// What /proc tells of the program at one moment.
struct TSample {
    long RssKb = -1, HwmKb = -1;
    double CpuSeconds = -1; // utime + stime of every thread
    uintmax_t RecordedBytes = 0;
    std::chrono::steady_clock::time_point When;
};

long StatusField(const std::string& Status, const char* Name)
{
    const size_t at = Status.find(Name);
    return at == std::string::npos ? -1 : std::atol(Status.c_str() + at + std::strlen(Name));
}

std::string ReadText(const fs::path& File)
{
    std::ifstream f(File);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

uintmax_t FolderBytes(const fs::path& Folder)
{
    uintmax_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Folder, ec))
        if (e.is_regular_file(ec))
            total += e.file_size(ec);
    return total;
}

TSample Sample(pid_t Pid, const fs::path& Recordings)
{
    TSample s;
    s.When = std::chrono::steady_clock::now();
    const std::string proc = "/proc/" + std::to_string(Pid);
    const std::string status = ReadText(proc + "/status");
    s.RssKb = StatusField(status, "VmRSS:");
    s.HwmKb = StatusField(status, "VmHWM:");
    // The process's utime and stime (fields 14 and 15) count all its threads; the command
    // name before them may hold spaces, so count from its closing parenthesis.
    const std::string stat = ReadText(proc + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int n = 3; n <= 15 && fields >> field; ++n) {
            if (n == 14)
                utime = std::stoull(field);
            else if (n == 15)
                stime = std::stoull(field);
        }
        s.CpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    s.RecordedBytes = FolderBytes(Recordings);
    return s;
}

// The process id of the program: the child of this process whose executable is Program (the
// sound server and the X server are children too).
std::optional<pid_t> ProgramPid(const fs::path& Program)
{
    std::error_code ec;
    const fs::path want = fs::canonical(Program, ec);
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::istringstream children(ReadText(task.path() / "children"));
        for (pid_t pid; children >> pid;) {
            std::error_code linkEc;
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", linkEc) == want)
                return pid;
        }
    }
    return std::nullopt;
}

// How many windows of the process are on the screen (mapped and viewable).
int VisibleWindows(pid_t Pid)
{
    return ZORCountVisibleWindows("--pid " + std::to_string(Pid));
}

// Seconds of 440 Hz tone (stereo s16le) as raw PCM in File.
bool WriteTone(const fs::path& File, int Seconds)
{
    std::ofstream out(File, std::ios::binary);
    std::vector<int16_t> block(2 * kRate);
    for (int64_t second = 0; second < Seconds; ++second) {
        for (int64_t i = 0; i < kRate; ++i) {
            const double t = static_cast<double>(second * kRate + i) / kRate;
            block[2 * i] = block[2 * i + 1] = static_cast<int16_t>(std::lround(16000.0 * std::sin(2 * M_PI * 440.0 * t)));
        }
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
    }
    return static_cast<bool>(out);
}

// The CPU seconds (user + system) lame takes to encode Seconds of the tone; -1 on failure.
double LameCpuSeconds(int Seconds, const fs::path& Folder)
{
    const fs::path pcm = Folder / "tone.raw", mp3 = Folder / "tone.mp3";
    if (!WriteTone(pcm, Seconds))
        return -1;
    // Raw PCM on standard input, as a pipe would give it (lame's file reader may seek in it);
    // lame warns on every raw-input run, so its standard error goes nowhere and success is
    // read from the exit status.
    std::vector<std::string> args{"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed",
                                  "--little-endian", "-m", "j", "--cbr", "-b", "128", "--noreplaygain",
                                  "-", mp3.string()};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, pcm.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

void PrintSample(const char* What, const TSample& S)
{
    std::printf("%-6s VmRSS %7ld kB (%6.1f MB)  VmHWM %7ld kB (%6.1f MB)  CPU %8.2f s  recorded %9ju bytes\n", What,
                S.RssKb, S.RssKb / 1024.0, S.HwmKb, S.HwmKb / 1024.0, S.CpuSeconds, S.RecordedBytes);
}

// The run; 0 when the program recorded through the period and ended with exit code 0.
int Run(const TArgs& Args)
{
    std::optional<TZORDesktopSession> desktop;
    std::map<std::string, std::optional<std::string>> overrides;
    if (Args.Offscreen) {
        overrides = {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt}};
    } else {
        desktop.emplace();
        std::string error;
        if (!desktop->Start(error)) {
            std::fprintf(stderr, "no private desktop: %s\n", error.c_str());
            return 1;
        }
        overrides = {{"DBUS_SESSION_BUS_ADDRESS", desktop->BusAddress()}};
    }
    TPulseFixture pulse;
    if (!pulse.Start()) {
        std::fprintf(stderr, "no private sound server: %s\n", pulse.LastError().c_str());
        return 1;
    }
    std::optional<TPipeFeeder> feeder;
    if (Args.Pipe) {
        if (!pulse.AddPipeSource(kPipe, kPipeDescription)) {
            std::fprintf(stderr, "no pipe source: %s\n", pulse.LastError().c_str());
            return 1;
        }
        feeder.emplace(pulse, kPipe, 440);
    }

    TTestConfig config;
    config.Device = Args.Pipe ? kPipeDescription : TPulseFixture::ToneSourceDescription;
    TProgramInstall install(config);
    // The same configuration with REC 1 in its own folder and 5-minute segments, so that no
    // segment boundary falls inside a measured minute.
    config.Rec1Folder = install.Recordings();
    std::string ini = config.Text();
    const std::string oneMinute = "DivisaoMinutos=1\r\n";
    const size_t at = ini.find(oneMinute);
    if (at == std::string::npos) {
        std::fprintf(stderr, "the test configuration has no DivisaoMinutos=1 line:\n%s\n", ini.c_str());
        return 1;
    }
    ini.replace(at, oneMinute.size(), "DivisaoMinutos=5\r\n");
    std::ofstream(install.Program().parent_path() / "configuracao.ini", std::ios::binary | std::ios::trunc) << ini;

    TProgramProcess program;
    if (!program.Start(install.Program(), {}, install.Environment(overrides))) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    const std::string notRecording = WaitUntilRecording(install);
    if (!notRecording.empty()) {
        std::fprintf(stderr, "%s\n%s\n", notRecording.c_str(), program.Stderr().c_str());
        return 1;
    }
    const std::optional<pid_t> pid = ProgramPid(install.Program());
    if (!pid) {
        std::fprintf(stderr, "the program's process was not found among this process's children\n");
        return 1;
    }
    std::printf("display: %s\n", Args.Offscreen ? "QT_QPA_PLATFORM=offscreen"
                                                : ("Xvfb " + desktop->Display() + " (xcb)").c_str());
    std::printf("source: %s\n", Args.Pipe ? "pipe source fed in real time" : "the server's tone source");
    std::printf("recording; warm-up %d s, measured %d s (pid %d)\n", Args.WarmupSeconds, Args.MeasureSeconds, *pid);
    std::fflush(stdout);

    std::this_thread::sleep_for(std::chrono::seconds(Args.WarmupSeconds));
    int problems = 0;
    if (!Args.Offscreen) {
        const int windows = VisibleWindows(*pid);
        std::printf("windows of the program on the screen: %d\n", windows);
        problems += windows < 1;
    }
    const TSample first = Sample(*pid, install.Recordings());
    std::this_thread::sleep_for(std::chrono::seconds(Args.MeasureSeconds));
    const TSample last = Sample(*pid, install.Recordings());
    if (!program.Running()) {
        std::fprintf(stderr, "the program ended during the period: %s\n%s\n", program.How().c_str(),
                     program.Stderr().c_str());
        return 1;
    }

    const double wall = std::chrono::duration<double>(last.When - first.When).count();
    const double cpuPercent = 100.0 * (last.CpuSeconds - first.CpuSeconds) / wall;
    const double recordedRate = static_cast<double>(last.RecordedBytes - first.RecordedBytes) / wall;
    PrintSample("start", first);
    PrintSample("end", last);
    std::printf("period %.2f s: program CPU %.2f%% of one core (target < %.0f%%), recorded %.0f bytes/s (128 kbit/s: 16000)\n",
                wall, cpuPercent, kTargetCpuPercent, recordedRate);
    const double rssMb = std::max(first.RssKb, last.RssKb) / 1024.0;
    std::printf("resident memory %.1f MB at most during the period, %.1f MB peak since the start (target < %.0f MB)\n",
                rssMb, last.HwmKb / 1024.0, kTargetRssMb);
    // 128 kbit/s of real-time audio is 16000 bytes a second: less is a writer falling behind,
    // more is audio recorded that the source never gave (beyond a backlog of the start of a
    // few seconds still being written, which matters in short periods only).
    const double slack = 0.1 + 3.0 / wall;
    if (recordedRate < (1 - slack) * 16000 || recordedRate > (1 + slack) * 16000) {
        std::printf("the recording does not keep to real time: %.2f s of audio per second\n", recordedRate / 16000);
        ++problems;
    }

    const std::string ended = EndSession(program);
    feeder.reset(); // nobody reads the source any more
    std::printf("SIGTERM: %s\n", ended.empty() ? "exit 0" : ended.c_str());
    problems += !ended.empty();

    const double lameCpu = LameCpuSeconds(static_cast<int>(std::lround(wall)), install.Home());
    if (lameCpu < 0) {
        std::printf("lame: the run failed\n");
        ++problems;
    } else {
        const double lamePercent = 100.0 * lameCpu / std::lround(wall);
        std::printf("lame --cbr -b 128 --noreplaygain, %ld s of tone: CPU %.2f s = %.2f%% of one core in real time\n",
                    std::lround(wall), lameCpu, lamePercent);
        if (cpuPercent > 0)
            std::printf("encoder share of the program's CPU: about %.0f%%\n", 100.0 * lamePercent / cpuPercent);
    }
    std::printf("targets: memory %s, CPU %s\n", rssMb < kTargetRssMb ? "met" : "MISSED",
                cpuPercent < kTargetCpuPercent ? "met" : "MISSED");
    return problems == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const TArgs args = ParseArgs(argc, argv);
    if (args.MeasureSeconds <= 0 || args.WarmupSeconds < 0) {
        std::fprintf(stderr, "usage: %s [measured seconds] [warm-up seconds] [--offscreen] [--pipe]\n", argv[0]);
        return 2;
    }
    try {
        return Run(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
