// Whole-program cost, side by side in one run on the same moving input: the built program as
// a service (--servico, no window) and as a shown window on a private X server, recording
// the same music-like signal from one pipe source of the private sound server, next to what
// a station would run instead, `parec | lame` (one pipeline per recorder, at the recorders'
// settings). Each side runs from a scratch copy of the program folder as a user of its own.
//
// Phases, each with its sides running at once: one recorder (128 kbit/s, 1-minute
// segments), three recorders, and the window alone, idle (not recording) and hidden in the
// tray. For each side after a warm-up: CPU of all its threads as a share of one core,
// wake-ups a second (voluntary and involuntary context switches of all its threads, from
// /proc), its threads and resident memory; ratios against the service. Rounds repeat the
// recording phases and give the median. The targets: window / service CPU <= 1.25 with one
// recorder and <= 1.15 with three, window wake-ups <= 2x the service's, no more than three
// threads above the service's, and the hidden idle window <= 2 wake-ups a second. Exits 1
// when a side fails (a program that does not record in real time or does not end with exit
// code 0 on SIGTERM), 2 on bad arguments; the targets are reported, not enforced.
//
// Usage: bench_app_recording [measured seconds per phase (60)] [--warmup S (15)] [--rounds N (1)]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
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
#include "uBenchRounds.h"
#include "uDesktopSession.h"
#include "uMusicSignal.h"
#include "uPipeFeeder.h"
#include "uProgramRun.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kPipe = "zor_bench_music";
constexpr const char* kPipeDescription = "Entrada do bench";
constexpr int kLoopSeconds = 32;
constexpr int kBitrate = 128;
constexpr double kBytesPerSecond = kBitrate * 1000.0 / 8.0;

constexpr double kTargetCpuOne = 1.25;
constexpr double kTargetCpuThree = 1.15;
constexpr double kTargetWakeups = 2.0;
constexpr int kTargetExtraThreads = 3;
constexpr double kTargetIdleWakeups = 2.0;

struct TArgs {
    int MeasureSeconds = 60;
    int WarmupSeconds = 15;
    int Rounds = 1;
};

bool ParseArgs(int argc, char** argv, TArgs& A)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--warmup" || a == "--rounds") && i + 1 < argc)
            (a == "--warmup" ? A.WarmupSeconds : A.Rounds) = std::atoi(argv[++i]);
        else if (!a.empty() && a[0] != '-')
            A.MeasureSeconds = std::atoi(a.c_str());
        else
            return false;
    }
    return A.MeasureSeconds > 0 && A.WarmupSeconds >= 0 && A.Rounds > 0;
}

std::string ReadText(const fs::path& File)
{
    std::ifstream f(File);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

long StatusField(const std::string& Status, const char* Name)
{
    const size_t at = Status.find(Name);
    return at == std::string::npos ? 0 : std::atol(Status.c_str() + at + std::strlen(Name));
}

// What /proc tells of a set of processes at one moment (summed).
struct TSample {
    double CpuSeconds = 0; // utime + stime, exited threads included
    uint64_t Switches = 0; // voluntary + involuntary, of the threads alive now
    int Threads = 0;
    long RssKb = 0;
    bool Gone = false; // a process was not found
    std::chrono::steady_clock::time_point When;
};

void AddProcess(pid_t Pid, TSample& S)
{
    const fs::path proc = "/proc/" + std::to_string(Pid);
    const std::string stat = ReadText(proc / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        S.Gone = true;
        return;
    }
    // Fields 14 and 15 after the command name, which may hold spaces.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14)
            utime = std::stoull(field);
        else if (n == 15)
            stime = std::stoull(field);
    }
    S.CpuSeconds += static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    S.RssKb += StatusField(ReadText(proc / "status"), "VmRSS:");
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
        const std::string status = ReadText(task.path() / "status");
        S.Switches += static_cast<uint64_t>(StatusField(status, "voluntary_ctxt_switches:") +
                                            StatusField(status, "nonvoluntary_ctxt_switches:"));
        ++S.Threads;
    }
}

TSample Sample(const std::vector<pid_t>& Pids)
{
    TSample s;
    s.When = std::chrono::steady_clock::now();
    for (pid_t p : Pids)
        AddProcess(p, s);
    return s;
}

// One side's figures over a period.
struct TFigures {
    double CpuPercent = 0, WakeupsPerSecond = 0, RssMb = 0;
    int Threads = 0;
};

TFigures Between(const TSample& A, const TSample& B)
{
    const double wall = std::chrono::duration<double>(B.When - A.When).count();
    TFigures f;
    f.CpuPercent = 100.0 * (B.CpuSeconds - A.CpuSeconds) / wall;
    f.WakeupsPerSecond = static_cast<double>(B.Switches - A.Switches) / wall;
    // At the end: the toolkit's painting pool, started by the first paint of the whole window,
    // has had its 30 s to end by then unless something keeps using it.
    f.Threads = B.Threads;
    f.RssMb = static_cast<double>(B.RssKb) / 1024.0;
    return f;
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

// The program's main windows on the screen (its tray icon, an X window of its own on an
// XEmbed tray, does not count).
int MainWindowsShown(pid_t Pid)
{
    return ZORCountVisibleWindows("--all --pid " + std::to_string(Pid) + " --name '^ZOR Ravelo [0-9]'");
}

// configuracao.ini of a side: Recorders recorders of 128 kbit/s in 1-minute segments, each
// in its own folder of the home, from the bench's pipe source, the detector on.
std::string IniText(const TProgramInstall& Install, int Recorders, bool AutoStart, bool ToTray)
{
    std::ostringstream s;
    s << "[Audio]\r\nDispositivo=" << kPipeDescription << "\r\n";
    for (int i = 1; i <= 3; ++i)
        s << "[REC" << i << "]\r\nAtivo=" << (i <= Recorders ? 1 : 0) << "\r\nDivisaoMinutos=1\r\nQualidadeKbps="
          << kBitrate << "\r\nPastaDestino=" << (Install.Home() / ("REC" + std::to_string(i))).string()
          << "\r\nRetencaoDias=30\r\n";
    s << "[Geral]\r\nIniciarGravacoesAoAbrir=" << (AutoStart ? 1 : 0)
      << "\r\nIniciarComWindows=0\r\nIniciarMinimizadoBandeja=" << (ToTray ? 1 : 0) << "\r\n"
      << "[Detector]\r\nAtivo=1\r\nLimiteDbfs=-50\r\nToleranciaSegundos=10\r\n"
      << "[Atualizacao]\r\nVerificarAoIniciar=0\r\n";
    return s.str();
}

// The program as one side: a scratch install with its own user, started as given.
class TProgramSide {
public:
    TProgramSide(int Recorders, bool AutoStart, bool ToTray) : FInstall(TTestConfig{})
    {
        for (int i = 1; i <= 3; ++i)
            fs::create_directories(FInstall.Home() / ("REC" + std::to_string(i)));
        std::ofstream(FInstall.Program().parent_path() / "configuracao.ini", std::ios::binary | std::ios::trunc)
            << IniText(FInstall, Recorders, AutoStart, ToTray);
        fs::remove(FInstall.History());
    }
    bool Start(const std::vector<std::string>& Args,
               const std::map<std::string, std::optional<std::string>>& Overrides)
    {
        return FProgram.Start(FInstall.Program(), Args, FInstall.Environment(Overrides));
    }
    // Empty when it records (REC 1 has a segment growing), else what is missing.
    std::string WaitRecording()
    {
        return WaitUntilRecording(FInstall, 32000, 30000);
    }
    uintmax_t Rec1Bytes() const { return FolderBytes(FInstall.Home() / "REC1"); }
    pid_t Pid() const { return FProgram.Pid(); }
    TProgramProcess& Process() { return FProgram; }
    const TProgramInstall& Install() const { return FInstall; }

private:
    TProgramInstall FInstall;
    TProgramProcess FProgram;
};

// `parec | lame` at the recorders' settings, writing into Folder.
class TParecLame {
public:
    TParecLame(const fs::path& Mp3)
    {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> parec{"parec", std::string("--device=") + kPipe, "--format=s16le", "--rate=44100",
                                       "--channels=2", "--raw", "--latency-msec=100"};
        std::vector<std::string> lame{"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed",
                                      "--little-endian", "-m", "j", "--cbr", "-b", std::to_string(kBitrate),
                                      "--noreplaygain", "-", Mp3.string()};
        FParec = Spawn(parec, -1, pipeFds[1]);
        FLame = Spawn(lame, pipeFds[0], -1);
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
    ~TParecLame()
    {
        for (pid_t p : {FParec, FLame})
            if (p > 0) {
                kill(p, SIGTERM);
                waitpid(p, nullptr, 0);
            }
    }
    TParecLame(const TParecLame&) = delete;
    TParecLame& operator=(const TParecLame&) = delete;
    bool Running() const { return FParec > 0 && FLame > 0 && kill(FParec, 0) == 0 && kill(FLame, 0) == 0; }
    std::vector<pid_t> Pids() const { return {FParec, FLame}; }

private:
    static pid_t Spawn(std::vector<std::string> Args, int In, int Out)
    {
        std::vector<char*> argv;
        for (std::string& a : Args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (In >= 0)
            posix_spawn_file_actions_adddup2(&actions, In, 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (Out >= 0)
            posix_spawn_file_actions_adddup2(&actions, Out, 1);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }
    pid_t FParec = -1, FLame = -1;
};

struct TRow {
    std::string Side;
    std::vector<TFigures> Rounds;
};

double MedianOf(const std::vector<TFigures>& Rounds, double TFigures::*Field)
{
    std::vector<double> v;
    for (const TFigures& f : Rounds)
        v.push_back(f.*Field);
    return Median(v);
}

int MaxThreads(const std::vector<TFigures>& Rounds)
{
    int n = 0;
    for (const TFigures& f : Rounds)
        n = std::max(n, f.Threads);
    return n;
}

void PrintTable(const char* Phase, const std::vector<TRow>& Rows)
{
    const double serviceCpu = MedianOf(Rows[0].Rounds, &TFigures::CpuPercent);
    const double serviceWake = MedianOf(Rows[0].Rounds, &TFigures::WakeupsPerSecond);
    std::printf("\n%s\n", Phase);
    std::printf("  %-26s %10s %8s %12s %8s %8s %8s\n", "side", "CPU %core", "ratio", "wake-ups/s", "ratio",
                "threads", "RSS MB");
    for (const TRow& r : Rows) {
        const double cpu = MedianOf(r.Rounds, &TFigures::CpuPercent);
        const double wake = MedianOf(r.Rounds, &TFigures::WakeupsPerSecond);
        std::printf("  %-26s %10.2f %8.2f %12.1f %8.2f %8d %8.1f\n", r.Side.c_str(), cpu,
                    serviceCpu > 0 ? cpu / serviceCpu : 0.0, wake, serviceWake > 0 ? wake / serviceWake : 0.0,
                    MaxThreads(r.Rounds), MedianOf(r.Rounds, &TFigures::RssMb));
    }
}

// One recording phase: service, shown window and the pipelines, measured together.
// Appends each side's figures to Rows (service, window, parec | lame); false on a failure.
bool RecordingPhase(int Recorders, const TArgs& Args, const std::string& Bus, std::vector<TRow>& Rows)
{
    TProgramSide service(Recorders, true, false), window(Recorders, true, false);
    if (!service.Start({"--servico"}, {{"DISPLAY", std::nullopt}}) ||
        !window.Start({}, {{"DBUS_SESSION_BUS_ADDRESS", Bus}})) {
        std::fprintf(stderr, "a program did not start\n");
        return false;
    }
    std::vector<std::unique_ptr<TParecLame>> pipelines;
    for (int i = 0; i < Recorders; ++i)
        pipelines.push_back(
            std::make_unique<TParecLame>(service.Install().Home() / ("parec-lame-" + std::to_string(i) + ".mp3")));
    for (TProgramSide* side : {&service, &window}) {
        const std::string missing = side->WaitRecording();
        if (!missing.empty()) {
            std::fprintf(stderr, "%s\n%s\n", missing.c_str(), side->Process().Stderr().c_str());
            return false;
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(Args.WarmupSeconds));
    const int windows = MainWindowsShown(window.Pid());
    if (windows < 1) {
        std::fprintf(stderr, "the window is not on the screen\n");
        return false;
    }
    std::vector<pid_t> anchorPids;
    for (const auto& p : pipelines)
        for (pid_t pid : p->Pids())
            anchorPids.push_back(pid);

    const uintmax_t serviceBytes = service.Rec1Bytes(), windowBytes = window.Rec1Bytes();
    const TSample s0 = Sample({service.Pid()}), w0 = Sample({window.Pid()}), a0 = Sample(anchorPids);
    std::this_thread::sleep_for(std::chrono::seconds(Args.MeasureSeconds));
    const TSample s1 = Sample({service.Pid()}), w1 = Sample({window.Pid()}), a1 = Sample(anchorPids);
    const double wall = std::chrono::duration<double>(s1.When - s0.When).count();

    bool ok = true;
    for (const auto& p : pipelines)
        if (!p->Running()) {
            std::fprintf(stderr, "a parec | lame pipeline ended during the period\n");
            ok = false;
        }
    // 128 kbit/s of real time per recorder: less is a writer falling behind, more is audio the
    // source never gave (beyond a backlog of a few seconds at the start).
    const double slack = 0.1 + 3.0 / wall;
    for (auto [name, side, before] : {std::tuple{"service", &service, serviceBytes},
                                      std::tuple{"window", &window, windowBytes}}) {
        const double rate = static_cast<double>(side->Rec1Bytes() - before) / wall;
        if (rate < (1 - slack) * kBytesPerSecond || rate > (1 + slack) * kBytesPerSecond) {
            std::fprintf(stderr, "%s: REC 1 recorded %.2f s of audio a second\n", name, rate / kBytesPerSecond);
            ok = false;
        }
        const std::string ended = EndSession(side->Process());
        if (!ended.empty()) {
            std::fprintf(stderr, "%s: SIGTERM: %s\n", name, ended.c_str());
            ok = false;
        }
    }
    if (s1.Gone || w1.Gone || a1.Gone) {
        std::fprintf(stderr, "a side ended during the period\n");
        ok = false;
    }
    Rows[0].Rounds.push_back(Between(s0, s1));
    Rows[1].Rounds.push_back(Between(w0, w1));
    Rows[2].Rounds.push_back(Between(a0, a1));
    return ok;
}

// The window alone, not recording, hidden in the tray (started by the session with "start
// minimised to the tray").
bool IdleHiddenPhase(const TArgs& Args, const std::string& Bus, TPipeFeeder& Feeder, std::vector<TRow>& Rows)
{
    Feeder.Pause(true); // nobody records: the sound server does not read the source
    TProgramSide window(1, false, true);
    if (!window.Start({"--winstart"}, {{"DBUS_SESSION_BUS_ADDRESS", Bus}})) {
        std::fprintf(stderr, "the window did not start\n");
        return false;
    }
    const bool started = PollFor(
        [&] { return CountMessage(window.Install().History(), "Software iniciado.") == 1; }, 20000);
    std::this_thread::sleep_for(std::chrono::seconds(Args.WarmupSeconds));
    const int windows = MainWindowsShown(window.Pid());
    const TSample w0 = Sample({window.Pid()});
    std::this_thread::sleep_for(std::chrono::seconds(Args.MeasureSeconds));
    const TSample w1 = Sample({window.Pid()});
    const std::string ended = EndSession(window.Process());
    if (!started || windows != 0 || w1.Gone || !ended.empty()) {
        std::fprintf(stderr, "idle window: %s, %d windows on the screen, SIGTERM: %s\n",
                     started ? "started" : "did not start", windows, ended.empty() ? "exit 0" : ended.c_str());
        return false;
    }
    Rows[0].Rounds.push_back(Between(w0, w1));
    return true;
}

const char* Met(bool Ok)
{
    return Ok ? "met" : "MISSED";
}

int Run(const TArgs& Args, TZORDesktopSession& Desktop)
{
    if (!Desktop.StartTrayHost())
        std::printf("no tray host: the idle window stays minimised instead of hidden\n");
    TPulseFixture pulse;
    if (!pulse.Start() || !pulse.AddPipeSource(kPipe, kPipeDescription)) {
        std::fprintf(stderr, "no private sound server: %s\n", pulse.LastError().c_str());
        return 1;
    }
    TPipeFeeder feeder(pulse, kPipe, MusicLikeLoop(kLoopSeconds));
    std::printf("display: Xvfb %s (xcb); input: a %d s music-like loop through a pipe source, in real time\n",
                Desktop.Display().c_str(), kLoopSeconds);
    std::printf("each phase: warm-up %d s, measured %d s; %d round(s), medians\n", Args.WarmupSeconds,
                Args.MeasureSeconds, Args.Rounds);
    std::fflush(stdout);

    const auto rows = [](const char* Anchor) {
        return std::vector<TRow>{{"service (--servico)", {}}, {"window shown", {}}, {Anchor, {}}};
    };
    std::vector<TRow> one = rows("parec | lame (x1)"), three = rows("parec | lame (x3)");
    std::vector<TRow> idle{{"window idle, hidden in tray", {}}};
    bool ok = true;
    for (int round = 0; round < Args.Rounds && ok; ++round) {
        ok = RecordingPhase(1, Args, Desktop.BusAddress(), one) && RecordingPhase(3, Args, Desktop.BusAddress(), three);
        std::printf("round %d done\n", round + 1);
        std::fflush(stdout);
    }
    ok = ok && IdleHiddenPhase(Args, Desktop.BusAddress(), feeder, idle);
    if (!ok)
        return 1;
    PrintTable("one recorder (128 kbit/s, 1-minute segments)", one);
    PrintTable("three recorders", three);
    std::printf("\nidle\n  %-26s %10.2f %8s %12.1f %8s %8d %8.1f\n", idle[0].Side.c_str(),
                MedianOf(idle[0].Rounds, &TFigures::CpuPercent), "", MedianOf(idle[0].Rounds, &TFigures::WakeupsPerSecond),
                "", MaxThreads(idle[0].Rounds), MedianOf(idle[0].Rounds, &TFigures::RssMb));

    const auto ratio = [](const std::vector<TRow>& R, double TFigures::*Field) {
        return MedianOf(R[1].Rounds, Field) / MedianOf(R[0].Rounds, Field);
    };
    const double cpuOne = ratio(one, &TFigures::CpuPercent), cpuThree = ratio(three, &TFigures::CpuPercent);
    const double wakeOne = ratio(one, &TFigures::WakeupsPerSecond), wakeThree = ratio(three, &TFigures::WakeupsPerSecond);
    const int extraOne = MaxThreads(one[1].Rounds) - MaxThreads(one[0].Rounds);
    const int extraThree = MaxThreads(three[1].Rounds) - MaxThreads(three[0].Rounds);
    const double idleWake = MedianOf(idle[0].Rounds, &TFigures::WakeupsPerSecond);
    std::printf("\ntargets\n");
    std::printf("  window / service CPU, one recorder    %.2f  (<= %.2f) %s\n", cpuOne, kTargetCpuOne,
                Met(cpuOne <= kTargetCpuOne));
    std::printf("  window / service CPU, three recorders %.2f  (<= %.2f) %s\n", cpuThree, kTargetCpuThree,
                Met(cpuThree <= kTargetCpuThree));
    std::printf("  window / service wake-ups             %.2f, %.2f  (<= %.1f) %s\n", wakeOne, wakeThree,
                kTargetWakeups, Met(wakeOne <= kTargetWakeups && wakeThree <= kTargetWakeups));
    std::printf("  window threads above the service's    %d, %d  (<= %d) %s\n", extraOne, extraThree,
                kTargetExtraThreads, Met(extraOne <= kTargetExtraThreads && extraThree <= kTargetExtraThreads));
    std::printf("  idle hidden window wake-ups/s         %.1f  (<= %.1f) %s\n", idleWake, kTargetIdleWakeups,
                Met(idleWake <= kTargetIdleWakeups));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    TArgs args;
    if (!ParseArgs(argc, argv, args)) {
        std::fprintf(stderr, "usage: %s [measured seconds per phase] [--warmup S] [--rounds N]\n", argv[0]);
        return 2;
    }
    TZORDesktopSession desktop;
    std::string error;
    if (!desktop.Start(error, 15000, "1024x768x24")) {
        std::fprintf(stderr, "no private desktop: %s\n", error.c_str());
        return 1;
    }
    int code = 1;
    try {
        // Only so that the tray host's readiness can be seen; this process draws nothing.
        QGuiApplication app(argc, argv);
        code = Run(args, desktop);
        desktop.StopTrayHost();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    desktop.Stop();
    return code;
}
