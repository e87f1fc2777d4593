// Private PulseAudio server for tests (see PulseFixture.h).
#include "PulseFixture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a separate pulseaudio process in a fresh folder under /tmp, points this process's PULSE_
// variables at it, and drives it through pactl commands. FModules holds the load arguments, module
// index and loaded state of each device, and FModuleOrder holds the order of loading, so devices
// can be unplugged, plugged back or rebuilt on a new server. Start comes first; KillServer must
// precede RestartServer, and Stop ends everything and removes the folder. Test sound enters either
// through a playback thread feeding the null sink or through FIFOs written by WritePipe, whose
// descriptors FPipeLock guards.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto ReadyTimeout = std::chrono::seconds(10);
constexpr auto PollStep = std::chrono::milliseconds(20);

// Polls Done every PollStep until it holds or Timeout passes.
template <class Pred>
bool PollUntil(Pred Done, std::chrono::milliseconds Timeout)
{
    // Done is tested before the clock, so it runs at least once even with a zero timeout, and once
    // more after the last sleep. A condition that becomes true during that sleep still counts.
    const auto Until = Clock::now() + Timeout;
    for (;;) {
        if (Done())
            return true;
        if (Clock::now() >= Until)
            return false;
        std::this_thread::sleep_for(PollStep);
    }
}

// Runs Argv with the current environment; stdout into *Output. Returns the exit status.
int RunCommand(const std::vector<std::string>& Argv, std::string* Output)
{
    int Pipe[2];
    // O_CLOEXEC keeps both pipe ends out of the child, while the copy that adddup2 places on its
    // stdout stays open.
    if (pipe2(Pipe, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> Args;
    for (const auto& A : Argv)
        Args.push_back(const_cast<char*>(A.c_str()));
    Args.push_back(nullptr);
    pid_t Pid = -1;
    const int Rc = posix_spawnp(&Pid, Args[0], &Actions, nullptr, Args.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    // The parent's write end has to go before the read loop: while it is open, read never reports
    // end of file and the loop would wait forever.
    close(Pipe[1]);
    std::string Out;
    if (Rc == 0) {
        char Buf[4096];
        ssize_t N;
        // The output is drained before waitpid, because a child that fills the pipe blocks until
        // someone reads and would never exit. A read interrupted by a signal is simply repeated.
        while ((N = read(Pipe[0], Buf, sizeof Buf)) > 0 || (N < 0 && errno == EINTR))
            if (N > 0)
                Out.append(Buf, static_cast<size_t>(N));
    }
    close(Pipe[0]);
    if (Rc != 0)
        return -1;
    int Status = 0;
    while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    if (Output)
        *Output = std::move(Out);
    // The result is -1 when the pipe or the spawn fails or when a signal ended the child, so
    // comparing with 0 covers these cases too. *Output is left untouched if the child never
    // started.
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

}  // namespace

TPulseFixture::TPulseFixture() : TPulseFixture(TOptions{}) {}

// Only stores the options; no process, folder or environment variable is touched until Start.
TPulseFixture::TPulseFixture(const TOptions& Options) : FOptions(Options) {}

TPulseFixture::~TPulseFixture()
{
    Stop();
}

// Always returns false, so a caller can record the reason and leave in one statement. FLastError
// keeps just the latest text.
bool TPulseFixture::Fail(const std::string& Text)
{
    FLastError = Text;
    std::fprintf(stderr, "PulseFixture: %s\n", Text.c_str());
    return false;
}

// Tells whether a server pid is held, not whether the server responds: one stopped by PauseServer
// still counts as running. The pid goes back to -1 once the process has been reaped.
bool TPulseFixture::IsRunning() const
{
    return FServerPid > 0;
}

bool TPulseFixture::Start()
{
    if (IsRunning())
        return true;
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char Template[] = "/tmp/zor-pulse-XXXXXX";
    if (!mkdtemp(Template))
        return Fail(std::string("mkdtemp: ") + std::strerror(errno));
    FFolder = Template;
    FServerAddress = "unix:" + FFolder + "/native";
    if (!WriteConfig())
        return false;
    // Has to precede the launch, since WaitUntilReady runs pactl without a server argument and
    // finds the private server through PULSE_SERVER.
    SetEnvironment();

    // Only the argument strings are prepared here; LaunchWithDevices does the loading. The
    // separate order list is needed because the map is looked up by name and does not record which
    // device was added first.
    FModules.clear();
    FModuleOrder.clear();
    if (FOptions.NullSink) {
        FModules[NullSinkName] = {"null",
                                  std::string("module-null-sink sink_name=") + NullSinkName
                                      + " rate=44100 channels=2 sink_properties=device.description=" + NullSinkDescription};
        FModuleOrder.push_back(NullSinkName);
    }
    if (FOptions.ToneSource) {
        FModules[ToneSourceName] = {"tone", std::string("module-sine-source source_name=") + ToneSourceName
                                                + " rate=44100 frequency=" + std::to_string(ToneFrequency)};
        FModuleOrder.push_back(ToneSourceName);
    }
    return LaunchWithDevices();
}

bool TPulseFixture::WriteConfig()
{
    std::filesystem::create_directories(FFolder + "/runtime");
    std::filesystem::create_directories(FFolder + "/state");
    std::filesystem::create_directories(FFolder + "/client-runtime");
    {
        std::ofstream Conf(FFolder + "/server.pa");
        // The socket path must stay equal to the one in FServerAddress, or no client finds the
        // server. Anonymous access lets clients in without a shared cookie, so PULSE_COOKIE can
        // name a file that is not created here.
        Conf << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << FFolder << "/native\n";
        if (!Conf)
            return Fail("cannot write server.pa");
    }
    {
        std::ofstream Daemon(FFolder + "/daemon.conf");
        Daemon << "exit-idle-time = -1\nflat-volumes = no\nrealtime-scheduling = no\nhigh-priority = no\n"
                  "default-sample-rate = 44100\ndefault-sample-channels = 2\n";
    }
    {
        std::ofstream Client(FFolder + "/client.conf");
        // With autospawn off, a client that finds the server dead gets an error instead of
        // starting another server, which tests using KillServer depend on.
        Client << "autospawn = no\ndefault-server = " << FServerAddress << "\nenable-shm = no\n";
        if (!Client)
            return Fail("cannot write client.conf");
    }
    return true;
}

bool TPulseFixture::LaunchServer()
{
    // The server gets an environment of its own: private home, runtime and state folders,
    // no session bus, so it neither finds nor disturbs anything of the machine's.
    std::vector<std::string> Env = {
        "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
        "HOME=" + FFolder,
        "PULSE_RUNTIME_PATH=" + FFolder + "/runtime",
        "PULSE_STATE_PATH=" + FFolder + "/state",
        "XDG_RUNTIME_DIR=" + FFolder + "/runtime",
        "XDG_CONFIG_HOME=" + FFolder + "/state",
        "DBUS_SESSION_BUS_ADDRESS=disabled:",
        "DBUS_SYSTEM_BUS_ADDRESS=disabled:",
    };
    // Without daemonizing, the spawned pid is the server itself, and the later waitpid and kill
    // calls rely on that. The idle exit is disabled so that the server survives periods with no
    // client.
    std::vector<std::string> Argv = {
        "pulseaudio", "-n", "-F", FFolder + "/server.pa", "--daemonize=no", "--exit-idle-time=-1",
        "--use-pid-file=no", "--system=no", "--realtime=no", "--high-priority=no", "--disable-shm=yes",
        "--log-target=newfile:" + FFolder + "/server.log", "--log-level=info",
    };
    // These arrays only borrow pointers into Argv and Env, so neither vector may change between
    // here and the spawn.
    std::vector<char*> Args, Envp;
    for (auto& A : Argv)
        Args.push_back(A.data());
    Args.push_back(nullptr);
    for (auto& E : Env)
        Envp.push_back(E.data());
    Envp.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, (FFolder + "/server.err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int Rc = posix_spawnp(&FServerPid, "pulseaudio", &Actions, nullptr, Args.data(), Envp.data());
    posix_spawn_file_actions_destroy(&Actions);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(Rc). The pid
    // is reset because its content is unspecified after a failed spawn, and IsRunning reads it.
    if (Rc != 0) {
        FServerPid = -1;
        return Fail(std::string("cannot start pulseaudio: ") + std::strerror(Rc));
    }
    return true;
}

bool TPulseFixture::WaitUntilReady()
{
    const bool Ready = PollUntil(
        [this] {
            int Status;
            // With WNOHANG, waitpid gives 0 while the server lives and its pid once it has died.
            // Death also ends the polling with true, so the pid of -1 is what separates it from
            // readiness afterwards.
            if (waitpid(FServerPid, &Status, WNOHANG) == FServerPid) {
                FServerPid = -1;
                return true;  // died: stop waiting
            }
            return RunCommand({"pactl", "info"}, nullptr) == 0;
        },
        ReadyTimeout);
    if (FServerPid < 0)
        return Fail("pulseaudio exited at start (see " + FFolder + "/server.err)");
    if (!Ready)
        return Fail("pulseaudio did not answer within 10 s");
    return true;
}

bool TPulseFixture::LoadModule(const std::string& Key)
{
    auto It = FModules.find(Key);
    if (It == FModules.end())
        return Fail("unknown device " + Key);
    // A reference, so the index and state set below land in the map, where UnplugSource and
    // PlugSource read them.
    TModule& M = It->second;
    // Split at blanks outside double quotes; pactl joins the words again with blanks.
    std::vector<std::string> Args = {"load-module"};
    std::string Word;
    bool Quoted = false;
    for (char C : M.Arguments) {
        // The quote only toggles the state and is still appended to the word. For example, a="x y"
        // b=1 becomes the two words a="x y" and b=1, with the quotes kept for the module's own
        // parser.
        if (C == '"')
            Quoted = !Quoted;
        if (C == ' ' && !Quoted) {
            if (!Word.empty())
                Args.push_back(Word);
            Word.clear();
        } else {
            Word += C;
        }
    }
    if (!Word.empty())
        Args.push_back(Word);
    std::string Out;
    if (!Pactl(Args, &Out))
        return Fail("load-module failed: " + M.Arguments);
    // pactl prints the index of the new module, and strtoul stops at the line end, so "23\n" gives
    // 23. Unloading needs this index, and it is read afresh at each load.
    M.Index = static_cast<uint32_t>(std::strtoul(Out.c_str(), nullptr, 10));
    M.Loaded = true;
    // A null sink is recorded from through its monitor, so for key "out" the source to wait for is
    // "out.monitor"; other kinds appear under the key itself.
    const std::string Source = M.Kind == "null" ? Key + ".monitor" : Key;
    if (!PollUntil([&] { return HasSource(Source); }, std::chrono::seconds(5)))
        return Fail("source " + Source + " did not appear");
    // The writer is opened only after the source is listed, because the FIFO is made by the module
    // while loading.
    return M.Kind != "pipe" || OpenPipeWriter(Key);
}

bool TPulseFixture::OpenPipeWriter(const std::string& Name)
{
    // The module makes a new FIFO at each load and removes it at unload, so a writer of the
    // previous one would feed nothing. Opened read-write so that it never blocks on open nor
    // gets SIGPIPE when the server drops its end; non-blocking so that a write into a FIFO
    // nobody reads ends after a bounded wait instead of hanging its thread.
    ClosePipeWriter(Name);
    const std::string Fifo = FFolder + "/" + Name + ".fifo";
    const int Fd = open(Fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0)
        return Fail("cannot open " + Fifo + ": " + std::strerror(errno));
    std::lock_guard<std::mutex> Lock(FPipeLock);
    FPipeWriters[Name] = Fd;
    return true;
}

void TPulseFixture::ClosePipeWriter(const std::string& Name)
{
    std::lock_guard<std::mutex> Lock(FPipeLock);
    const auto It = FPipeWriters.find(Name);
    if (It == FPipeWriters.end())
        return;
    close(It->second);
    FPipeWriters.erase(It);
}

// Maps a source name to its key in FModules: "out" stays "out", and "out.monitor" becomes "out" if
// that device is known. An exact match wins, and an empty result means the name is not one of the
// fixture's devices.
std::string TPulseFixture::KeyOf(const std::string& Name) const
{
    if (FModules.count(Name))
        return Name;
    const std::string Suffix = ".monitor";
    if (Name.size() > Suffix.size() && Name.compare(Name.size() - Suffix.size(), Suffix.size(), Suffix) == 0) {
        const std::string Sink = Name.substr(0, Name.size() - Suffix.size());
        if (FModules.count(Sink))
            return Sink;
    }
    return {};
}

void TPulseFixture::SetEnvironment()
{
    const std::map<std::string, std::string> Wanted = {
        {"PULSE_SERVER", FServerAddress},
        {"PULSE_CLIENTCONFIG", FFolder + "/client.conf"},
        {"PULSE_RUNTIME_PATH", FFolder + "/client-runtime"},
        {"PULSE_COOKIE", FFolder + "/no-cookie"},
    };
    for (const auto& [Name, Value] : Wanted) {
        // Only the first value seen is saved, so setting the environment again before a Stop
        // cannot replace the original with the fixture's own. The flag in the pair tells a
        // variable that was unset from one that was empty.
        if (!FSavedEnv.count(Name)) {
            const char* Old = getenv(Name.c_str());
            FSavedEnv[Name] = {Old != nullptr, Old ? Old : ""};
        }
        setenv(Name.c_str(), Value.c_str(), 1);
    }
}

void TPulseFixture::RestoreEnvironment()
{
    // PULSE_SERVER keeps pointing at the (now gone) private socket rather than at the
    // machine's default server, so that nothing run later in this process reaches a real one.
    for (const auto& [Name, Saved] : FSavedEnv) {
        if (Name == "PULSE_SERVER" || Name == "PULSE_CLIENTCONFIG")
            continue;
        if (Saved.first)
            setenv(Name.c_str(), Saved.second.c_str(), 1);
        else
            unsetenv(Name.c_str());
    }
    FSavedEnv.clear();
}

// May be called repeatedly, and the destructor does so: each step does nothing when its resource
// is already gone. Playback ends first, while the server is still there to take the player's last
// block.
void TPulseFixture::Stop()
{
    StopPlayback();
    {
        std::lock_guard<std::mutex> Lock(FPipeLock);
        for (auto& [Name, Fd] : FPipeWriters)
            close(Fd);
        FPipeWriters.clear();
    }
    if (FServerPid > 0) {
        kill(FServerPid, SIGTERM);
        int Status;
        // The poll both waits for the process and reaps it. A server stopped by PauseServer does
        // not act on SIGTERM until it is continued, but SIGKILL ends it after the 5 seconds.
        bool Gone = PollUntil([&] { return waitpid(FServerPid, &Status, WNOHANG) == FServerPid; },
                              std::chrono::seconds(5));
        if (!Gone) {
            kill(FServerPid, SIGKILL);
            waitpid(FServerPid, &Status, 0);
        }
        FServerPid = -1;
    }
    if (!FFolder.empty()) {
        std::error_code Ignored;
        std::filesystem::remove_all(FFolder, Ignored);
    }
    RestoreEnvironment();
    FModules.clear();
    FModuleOrder.clear();
}

// Names the server explicitly, so these calls do not depend on PULSE_SERVER.
bool TPulseFixture::Pactl(const std::vector<std::string>& Args, std::string* Output)
{
    std::vector<std::string> Argv = {"pactl", "--server=" + FServerAddress};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunCommand(Argv, Output) == 0;
}

std::vector<std::string> TPulseFixture::SourceNames()
{
    std::vector<std::string> Names;
    std::string Out;
    if (!Pactl({"list", "short", "sources"}, &Out))
        return Names;
    std::istringstream Lines(Out);
    // Each line of the short list starts with index and name, separated by blanks or tabs; the
    // remaining columns are ignored. An empty result can mean no sources or a failed pactl call.
    for (std::string Line; std::getline(Lines, Line);) {
        std::istringstream Fields(Line);
        std::string Index, Name;
        if (Fields >> Index >> Name)
            Names.push_back(Name);
    }
    return Names;
}

bool TPulseFixture::HasSource(const std::string& Name)
{
    for (const auto& N : SourceNames())
        if (N == Name)
            return true;
    return false;
}

bool TPulseFixture::UnplugSource(const std::string& Name)
{
    const std::string Key = KeyOf(Name);
    if (Key.empty())
        return Fail("not a device of the fixture: " + Name);
    TModule& M = FModules[Key];
    if (!M.Loaded)
        return Fail(Name + " is not plugged in");
    if (!Pactl({"unload-module", std::to_string(M.Index)}))
        return Fail("unload-module failed for " + Name);
    // The entry stays in FModules with its arguments, which is what allows PlugSource to load the
    // same device again.
    M.Loaded = false;
    if (M.Kind == "pipe")
        ClosePipeWriter(Key);
    if (!PollUntil([&] { return !HasSource(Name); }, std::chrono::seconds(5)))
        return Fail(Name + " is still listed after unload");
    return true;
}

bool TPulseFixture::PlugSource(const std::string& Name)
{
    const std::string Key = KeyOf(Name);
    if (Key.empty())
        return Fail("not a device of the fixture: " + Name);
    // Loading twice would create a second module and lose the index of the first, so a device
    // already plugged in counts as success.
    if (FModules[Key].Loaded)
        return true;
    return LoadModule(Key);
}

bool TPulseFixture::SuspendSource(const std::string& Name, bool Suspend)
{
    if (!Pactl({"suspend-source", Name, Suspend ? "1" : "0"}))
        return Fail("suspend-source failed for " + Name);
    return true;
}

bool TPulseFixture::AddPipeSource(const std::string& Name, const std::string& Description)
{
    if (!IsRunning())
        return Fail("server not running");
    // OpenPipeWriter and KillServer build this same path from the name, so all three must change
    // together.
    const std::string Fifo = FFolder + "/" + Name + ".fifo";
    std::string Args = "module-pipe-source source_name=" + Name + " file=" + Fifo
        + " format=s16le rate=44100 channels=2";
    if (!Description.empty()) {
        // Quoted twice: once for the module argument parser, once for the property list.
        std::string Quoted;
        // Quotes inside the description would end the quoting early, so they are dropped: Mic "A"
        // becomes source_properties="device.description='Mic A'". The outer double quotes also
        // keep LoadModule from splitting at the blank.
        for (char C : Description)
            if (C != '\'' && C != '"')
                Quoted += C;
        Args += " source_properties=\"device.description='" + Quoted + "'\"";
    }
    FModules[Name] = {"pipe", Args};
    FModuleOrder.push_back(Name);
    return LoadModule(Name);
}

bool TPulseFixture::WritePipe(const std::string& Name, const int16_t* Frames, size_t FrameCount)
{
    // Held for the whole write, so ClosePipeWriter cannot close the descriptor halfway; an unplug
    // may therefore wait for a write in progress.
    std::lock_guard<std::mutex> Lock(FPipeLock);
    auto It = FPipeWriters.find(Name);
    if (It == FPipeWriters.end())
        return false; // unplugged (or never added): a feeder's writes go nowhere meanwhile
    const auto* P = reinterpret_cast<const uint8_t*>(Frames);
    // A frame is two 16-bit samples, 4 bytes. 4410 frames make 17640 bytes; if the FIFO takes
    // 12288 at first, the loop goes on with the remaining 5352.
    size_t Left = FrameCount * 4;
    while (Left > 0) {
        const ssize_t N = write(It->second, P, Left);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                // Full: the server reads at its own pace; a FIFO still full after 2 s is
                // not being read at all.
                pollfd Out{It->second, POLLOUT, 0};
                if (poll(&Out, 1, 2000) > 0)
                    continue;
                return Fail("pipe write: " + Name + " is not being read");
            }
            return Fail(std::string("pipe write: ") + std::strerror(errno));
        }
        P += N;
        Left -= static_cast<size_t>(N);
    }
    return true;
}

bool TPulseFixture::KillServer()
{
    if (FServerPid <= 0)
        return Fail("server not running");
    StopPlayback();
    kill(FServerPid, SIGKILL);
    int Status;
    // Reaping here confirms that the old process is gone before its pid is forgotten and a new
    // server may start.
    while (waitpid(FServerPid, &Status, 0) < 0 && errno == EINTR) {
    }
    FServerPid = -1;
    // The entries and their order are kept, so RestartServer brings back all devices, including
    // any that were unplugged before the kill.
    for (auto& [Key, M] : FModules) {
        M.Loaded = false;
        if (M.Kind == "pipe") {
            // A killed server leaves its FIFO behind, and the module refuses a FIFO it finds.
            ClosePipeWriter(Key);
            unlink((FFolder + "/" + Key + ".fifo").c_str());
        }
    }
    // A killed server leaves its socket file behind; the new one replaces it.
    return true;
}

bool TPulseFixture::PauseServer(bool Paused)
{
    if (FServerPid <= 0)
        return Fail("server not running");
    if (kill(FServerPid, Paused ? SIGSTOP : SIGCONT) != 0)
        return Fail(std::string("kill: ") + std::strerror(errno));
    return true;
}

bool TPulseFixture::RestartServer()
{
    if (IsRunning())
        return Fail("server still running");
    return LaunchWithDevices();
}

bool TPulseFixture::StartPlayback(TGenerator Generator)
{
    // Also required by the assignment to FPlayer below: assigning to a std::thread that is still
    // joinable terminates the program.
    StopPlayback();
    if (!IsRunning() || !FOptions.NullSink)
        return Fail("no server or no null sink to play into");
    pa_sample_spec Spec;
    Spec.format = PA_SAMPLE_S16LE;
    Spec.rate = Rate;
    Spec.channels = 2;
    int Error = 0;
    // Connecting in the calling thread lets a failure be returned to the caller. From then on the
    // playback thread owns Player and frees it.
    pa_simple* Player = pa_simple_new(FServerAddress.c_str(), "PulseFixture", PA_STREAM_PLAYBACK, NullSinkName,
                                      "sinal de teste", &Spec, nullptr, nullptr, &Error);
    if (!Player)
        return Fail(std::string("pa_simple_new: ") + pa_strerror(Error));
    FPlayerStop = false;
    FPlayedFrames = 0;
    FPlayer = std::thread([this, Player, Generator = std::move(Generator)] {
        constexpr size_t Block = 441;  // 10 ms
        std::vector<int16_t> Frames(Block * 2);
        uint64_t First = 0;
        int Err = 0;
        while (!FPlayerStop) {
            Generator(Frames.data(), Block, First);
            // The blocking write paces the loop, so no sleep is needed. FPlayedFrames counts
            // frames handed over, 441, 882 and so on, not frames already heard.
            if (pa_simple_write(Player, Frames.data(), Frames.size() * sizeof(int16_t), &Err) < 0)
                break;
            First += Block;
            FPlayedFrames = First;
        }
        pa_simple_free(Player);
    });
    return true;
}

// The flag is checked between blocks, so the join waits for the current block to finish. Without a
// running player this does nothing harmful, since StartPlayback clears the flag again.
void TPulseFixture::StopPlayback()
{
    FPlayerStop = true;
    if (FPlayer.joinable())
        FPlayer.join();
}

TPulseFixture::TGenerator TPulseFixture::Sine(double Frequency, double Amplitude)
{
    return [Frequency, Amplitude](int16_t* Frames, size_t Count, uint64_t FirstFrame) {
        for (size_t i = 0; i < Count; ++i) {
            // Time comes from the absolute frame number, so the wave continues without a jump from
            // one block to the next.
            const double T = static_cast<double>(FirstFrame + i) / Rate;
            // Amplitude is a fraction of full scale and must stay within 1 to fit int16_t. With
            // 0.5 the peak is 16383.5, rounded to 16384.
            const auto V = static_cast<int16_t>(std::lround(Amplitude * 32767.0 * std::sin(2.0 * M_PI * Frequency * T)));
            Frames[2 * i] = V;
            Frames[2 * i + 1] = V;
        }
    };
}

TPulseFixture::TGenerator TPulseFixture::FrameCounter()
{
    return [](int16_t* Frames, size_t Count, uint64_t FirstFrame) {
        for (size_t i = 0; i < Count; ++i) {
            // Frame 5 gives 5 and -5, frame 32767 gives 32767 and -32767, and frame 32768 starts
            // again at 0. A recording thus shows its position within 32768 frames, and the sign
            // tells left from right. The limit keeps both values inside int16_t.
            const auto V = static_cast<int16_t>((FirstFrame + i) % 32768);
            Frames[2 * i] = V;
            Frames[2 * i + 1] = static_cast<int16_t>(-V);
        }
    };
}

// Shared by Start and RestartServer. A new server knows no devices, so each is loaded in order,
// and the default source is set last because the tone source must exist by then.
bool TPulseFixture::LaunchWithDevices()
{
    if (!LaunchServer() || !WaitUntilReady())
        return false;
    for (const auto& Key : FModuleOrder)
        if (!LoadModule(Key))
            return false;
    if (FOptions.ToneSource && FOptions.ToneIsDefault && !Pactl({"set-default-source", ToneSourceName}))
        return Fail("set-default-source failed");
    return true;
}
