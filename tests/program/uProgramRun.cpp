// The built program as a child process of a test (see uProgramRun.h).
#include "uProgramRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "uChildProcess.h"
#include "uMp3Decode.h"
#include "uTestFiles.h"

// Sets up a throwaway user and program folder, runs the program there as a child process and
// judges the run from outside, by its history file, its MP3 segments and how it ended. A
// TProgramInstall comes first, since its paths and Environment() feed TProgramProcess::Start, and
// it has to outlive the process that uses its folders. WaitUntilRecording then reads the history
// and the recordings folder, EndSession signals and waits, and CheckSegmentsWhole decodes what was
// left on disk. FPid ties the process methods together: it is positive from a successful start
// until Reap collects the child.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// mkdtemp writes the unique suffix over the six X characters in place, hence the local writable
// string; the changed string is the path returned. Failure throws, so no install goes on without a
// home.
fs::path MakeTempFolder(const char* Prefix)
{
    std::string tmpl = (fs::temp_directory_path() / (std::string(Prefix) + "XXXXXX")).string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    return tmpl;
}

} // namespace

// The bit rate is fixed at 128 here because CheckSegmentsWhole derives its expected frame counts
// from 128 kbit/s; change both together.
std::string TTestConfig::Text() const
{
    std::ostringstream s;
    s << "[Audio]\r\nDispositivo=" << Device << "\r\n"
      << "[REC1]\r\nAtivo=1\r\nDivisaoMinutos=1\r\nQualidadeKbps=128\r\nPastaDestino=" << Rec1Folder.string()
      << "\r\nRetencaoDias=" << Rec1RetentionDays << "\r\n"
      << "[Geral]\r\nIniciarGravacoesAoAbrir=" << (AutoStart ? 1 : 0)
      << "\r\nIniciarComWindows=0\r\nIniciarMinimizadoBandeja=" << (MinimizedToTray ? 1 : 0) << "\r\n"
      << "[Detector]\r\nAtivo=0\r\n"
      // No check against the (unreachable) update server: its failure would be logged at an
      // unknown moment between the lines the tests look at.
      << "[Atualizacao]\r\nVerificarAoIniciar=0\r\n";
    return s.str();
}

namespace {

// Works on its own copy, so the caller's configuration keeps its empty folder and can serve
// another install.
TTestConfig WithRecordingsIn(TTestConfig Config, const fs::path& Folder)
{
    if (Config.Rec1Folder.empty())
        Config.Rec1Folder = Folder;
    return Config;
}

} // namespace

// The members initialise in the order the class declares them, and that order matters: the
// configuration text needs FHome, and FApp needs the finished FAppCopy.
TProgramInstall::TProgramInstall(const TTestConfig& Config)
    : FHome(MakeTempFolder("zor-program-home-")),
      FAppCopy({TZORScratchAppDir::Content("configuracao.ini", WithRecordingsIn(Config, FHome / "REC1").Text())}),
      FApp(FAppCopy.Path())
{
    // A program folder used by hand keeps its history; the tests read a fresh one.
    fs::remove(FApp / "historico.txt");
    fs::create_directories(ConfigHome());
    fs::create_directories(Recordings());
    fs::create_directory(RuntimeDir());
    fs::permissions(RuntimeDir(), fs::perms::owner_all); // a runtime folder must be 0700
}

TProgramInstall::~TProgramInstall()
{
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(FHome, ec);
}

// Builds the list in two passes: inherited entries whose names are not in vars, then the entries
// of vars that have a value. An override therefore replaces both the inherited value and the
// default above, and nullopt leaves the name out altogether.
std::vector<std::string> TProgramInstall::Environment(
    const std::map<std::string, std::optional<std::string>>& Overrides) const
{
    std::map<std::string, std::optional<std::string>> vars{
        {"HOME", FHome.string()},
        {"XDG_CONFIG_HOME", ConfigHome().string()},
        {"XDG_RUNTIME_DIR", RuntimeDir().string()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (RuntimeDir() / "no-bus").string()},
        // A session manager of the test's own desktop must not restart or save the program.
        {"SESSION_MANAGER", std::nullopt},
    };
    for (const auto& [name, value] : Overrides)
        vars[name] = value;

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // Compares only the part before the first equals sign, so HOME=/x is dropped because vars
        // holds HOME. Keeping it would put the same name in the list twice.
        if (!vars.count(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    for (const auto& [name, value] : vars)
        if (value)
            env.push_back(name + "=" + *value);
    return env;
}

TProgramProcess::~TProgramProcess()
{
    // A child not yet collected is killed and then waited for without a time limit, which SIGKILL
    // keeps short. This leaves no zombie behind, and the child is gone before its error file is
    // removed.
    if (FPid > 0) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    if (!FStderrFile.empty()) {
        std::error_code ec;
        fs::remove(FStderrFile, ec);
    }
}

bool TProgramProcess::Start(const fs::path& Program, const std::vector<std::string>& Args,
                            const std::vector<std::string>& Environment)
{
    // One object follows one child at a time; a second start is possible only after the first
    // child was reaped.
    if (FPid > 0)
        return false;
    std::string errTmpl = (fs::temp_directory_path() / "zor-program-stderr-XXXXXX").string();
    const int errFd = mkostemp(errTmpl.data(), O_CLOEXEC);
    if (errFd < 0)
        return false;
    FStderrFile = errTmpl;

    std::vector<std::string> argStore{Program.string()};
    argStore.insert(argStore.end(), Args.begin(), Args.end());
    // The pointers lead into argStore and envStore, so both must be complete before the first
    // pointer is taken and stay unchanged until the fork. A later push_back could move the
    // strings.
    std::vector<char*> argv, envp;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = Environment;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    TZORChildSetup setup;
    setup.Envp = envp.data();
    setup.StderrFd = errFd;
    const pid_t pid = ZORForkTestChild(argv.data(), setup);
    // The child has its own copy of the descriptor after the fork; the parent reads the file by
    // name in Stderr().
    close(errFd);
    FPid = pid > 0 ? pid : -1;
    FExitCode = -1;
    FTermSignal = 0;
    return pid > 0;
}

bool TProgramProcess::Signal(int Sig) const
{
    return FPid > 0 && kill(FPid, Sig) == 0;
}

// Collects the child once and keeps its fate. With WNOHANG waitpid returns 0 while the child runs,
// which gives false here; with no child to collect the answer is true at once, so repeated waits
// are harmless.
bool TProgramProcess::Reap(int Options)
{
    if (FPid <= 0)
        return true;
    int status = 0;
    if (waitpid(FPid, &status, Options) != FPid)
        return false;
    // The system may reuse a pid once it is collected, so forgetting it here keeps Signal() and
    // the destructor from hitting an unrelated process.
    FPid = -1;
    if (WIFEXITED(status))
        FExitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        FTermSignal = WTERMSIG(status);
    return true;
}

bool TProgramProcess::WaitExit(int TimeoutMs)
{
    return PollFor([this] { return Reap(WNOHANG); }, TimeoutMs);
}

// Asking has an effect: a child that has ended is reaped here, and its exit code or signal is
// stored.
bool TProgramProcess::Running()
{
    return !Reap(WNOHANG);
}

// Tells what the last Reap learned without asking the system, so an ended child reads "running"
// until it is collected. Before any start the text is "exit -1".
std::string TProgramProcess::How() const
{
    if (FPid > 0)
        return "running";
    if (FTermSignal)
        return "signal " + std::to_string(FTermSignal);
    return "exit " + std::to_string(FExitCode);
}

std::string TProgramProcess::Stderr() const
{
    return FStderrFile.empty() ? std::string() : ReadFileBytes(FStderrFile);
}

std::vector<std::string> HistoryMessages(const fs::path& File)
{
    // Every record is "[time stamp] message" CR LF; a line without the opening bracket
    // continues the message before it.
    std::vector<std::string> messages;
    const std::string text = ReadFileBytes(File);
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; // the file starts with a BOM
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos)
            break; // a record still being written
        const std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        const size_t close = line.find("] ");
        // The lines "[10:00] A" and "B" become one message, A and B joined by CR LF. Lines before
        // the first record have nothing to join and are dropped.
        if (!line.empty() && line[0] == '[' && close != std::string::npos)
            messages.push_back(line.substr(close + 2));
        else if (!messages.empty())
            messages.back() += "\r\n" + line;
    }
    return messages;
}

std::string HistoryText(const fs::path& File)
{
    return "history:\n" + ReadFileBytes(File);
}

// Done() is tested before the clock, so it runs at least once even with a timeout of 0. The limit
// does not cut short a Done() that is itself slow.
bool PollFor(const std::function<bool()>& Done, int TimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> LastMessages(const fs::path& File, size_t Count)
{
    std::vector<std::string> all = HistoryMessages(File);
    // With 5 messages and a Count of 2, the first 3 go and the order of the rest stays.
    if (all.size() > Count)
        all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(Count));
    return all;
}

// Matches whole messages, not parts of them, and reads the file anew on each call, so it can be
// polled while the program writes.
int CountMessage(const fs::path& File, const std::string& Message)
{
    int n = 0;
    for (const std::string& m : HistoryMessages(File))
        n += m == Message;
    return n;
}

namespace {

// A folder that cannot be opened gives an empty list through the error code. Sorting is needed
// because directory order is unspecified.
std::vector<fs::path> Segments(const fs::path& Folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Folder, ec))
        if (e.path().extension() == ".mp3")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// Each of the two waits gets the full TimeoutMs, so the call can take about twice that long. The
// default of 32000 bytes is about 2 seconds of sound at 128 kbit/s.
std::string WaitUntilRecording(const TProgramInstall& Install, uintmax_t MinBytes, int TimeoutMs)
{
    const auto started = [&] { return CountMessage(Install.History(), "Gravações iniciadas.") > 0; };
    if (!PollFor(started, TimeoutMs))
        return "recording did not start; " + HistoryText(Install.History());
    const auto enough = [&] {
        std::error_code ec;
        for (const fs::path& f : Segments(Install.Recordings()))
            if (fs::file_size(f, ec) >= MinBytes)
                return true;
        return false;
    };
    if (!PollFor(enough, TimeoutMs))
        return "no segment reached " + std::to_string(MinBytes) + " bytes";
    return "";
}

std::string CheckSegmentsWhole(const fs::path& Folder, int64_t AtLeastFrames)
{
    // 128 kbit/s at 44100 Hz: 417.96 bytes per MP3 frame of 1152 samples; the first frame is
    // the information frame; the decoder drops the encoder delay (576 + 529) and at most one
    // frame of padding. One frame of slack either way for the size's rounding.
    constexpr double BytesPerFrame = 144.0 * 128000 / 44100;
    constexpr int64_t Delay = 576 + 529, Frame = 1152;
    const std::vector<fs::path> files = Segments(Folder);
    if (files.empty())
        return "no segment in " + Folder.string();
    std::string problems;
    int64_t total = 0;
    for (const fs::path& f : files) {
        std::vector<int16_t> pcm;
        std::string error;
        if (!DecodeMp3(f.string(), pcm, error)) {
            problems += error + "\n";
            continue;
        }
        const int64_t frames = static_cast<int64_t>(pcm.size() / 2);
        // A file of 42214 bytes holds 101 MP3 frames; without the information frame 100 remain, so
        // most is 100 * 1152 - 1105 = 114095. Decoded lengths from 111791 to 115247 pass.
        const int64_t mp3Frames = static_cast<int64_t>(fs::file_size(f) / BytesPerFrame + 0.5) - 1;
        const int64_t most = mp3Frames * Frame - Delay;
        if (frames < most - 2 * Frame || frames > most + Frame)
            problems += f.filename().string() + ": " + std::to_string(frames) + " frames decoded, its size holds " +
                        std::to_string(most) + "\n";
        double sum = 0;
        for (const int16_t s : pcm)
            sum += static_cast<double>(s) * s;
        // The level is the root mean square over both channels, and 300 is roughly 41 dB below
        // full scale. Testing for an empty result first avoids dividing by zero.
        if (pcm.empty() || std::sqrt(sum / static_cast<double>(pcm.size())) < 300)
            problems += f.filename().string() + ": silent\n";
        total += frames;
    }
    if (total < AtLeastFrames)
        problems += "only " + std::to_string(total) + " frames recorded\n";
    return problems;
}

std::string EndSession(TProgramProcess& Program, int Signals, int TimeoutMs)
{
    // A child that ends after the first signal stays signalable, because nothing in this loop
    // reaps it. The error return thus points to a program that never started or was collected
    // earlier.
    for (int i = 0; i < Signals; ++i)
        if (!Program.Signal(SIGTERM))
            return "no program to signal: " + Program.How();
    if (!Program.WaitExit(TimeoutMs))
        return "still running " + std::to_string(TimeoutMs) + " ms after the session end";
    return Program.How() == "exit 0" ? std::string() : Program.How() + "\n" + Program.Stderr();
}
