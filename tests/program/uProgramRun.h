// Runs the built program as a child process, the way a desktop session starts it, but in a
// user of its own: a home, a config folder (the start-with-session entry lands there) and a
// runtime folder (the single-instance lock and the window socket) made for the test, a
// session bus given by the test or none, and the private sound server of this process. The
// program runs from a scratch copy of the program folder holding the configuracao.ini the
// test wrote, so its history and recordings never touch the build tree.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <cstdint>
#include <vector>

#include "uScratchAppDir.h"
#include "uZORContracts.h"

// The settings a test starts the program with.
struct TTestConfig {
    std::string Device;                  // [Audio] Dispositivo
    std::filesystem::path Rec1Folder;    // [REC1] PastaDestino; empty: the install's Recordings()
    int Rec1RetentionDays = 30;          // 0 makes the start-up check refuse the configuration
    bool AutoStart = true;               // [Geral] IniciarGravacoesAoAbrir
    bool MinimizedToTray = false;        // [Geral] IniciarMinimizadoBandeja
    std::string Text() const;            // configuracao.ini (no update check at start)
};

// One installation and one user: the scratch program folder with the configuration, and a
// fresh home with its config, runtime and recordings folders. Everything is removed at the end.
class TProgramInstall {
public:
    explicit TProgramInstall(const TTestConfig& Config);
    ~TProgramInstall();
    TProgramInstall(const TProgramInstall&) = delete;
    TProgramInstall& operator=(const TProgramInstall&) = delete;

    std::filesystem::path Program() const { return FApp / "ZORVigil"; }
    std::filesystem::path History() const { return FApp / "historico.txt"; }
    const std::filesystem::path& Home() const { return FHome; }
    std::filesystem::path RuntimeDir() const { return FHome / "run"; }
    std::filesystem::path ConfigHome() const { return FHome / ".config"; }
    // Where a test puts REC 1 (inside the home, created empty).
    std::filesystem::path Recordings() const { return FHome / "REC1"; }

    // This process's environment with the user's folders, PULSE_* as set by the test's sound
    // server, a bus address that leads nowhere (unless Overrides gives one), then Overrides
    // applied: a value sets the variable, nullopt removes it.
    std::vector<std::string> Environment(
        const std::map<std::string, std::optional<std::string>>& Overrides) const;

private:
    std::filesystem::path FHome;
    TZORScratchAppDir FAppCopy;
    std::filesystem::path FApp;
};

// The program started by a test. The destructor kills a program still running.
class TProgramProcess {
public:
    TProgramProcess() = default;
    ~TProgramProcess();
    TProgramProcess(const TProgramProcess&) = delete;
    TProgramProcess& operator=(const TProgramProcess&) = delete;

    // Standard input and output on /dev/null, standard error kept for Stderr().
    bool Start(const std::filesystem::path& Program, const std::vector<std::string>& Args,
               const std::vector<std::string>& Environment);
    bool Signal(int Sig) const;
    // Bounded wait for the end; true when it ended (then ExitCode or TermSignal tell how).
    bool WaitExit(int TimeoutMs);
    bool Running();
    pid_t Pid() const { return FPid; }             // -1 once it ended (or before Start)
    int ExitCode() const { return FExitCode; }     // -1 unless it exited
    int TermSignal() const { return FTermSignal; } // 0 unless a signal ended it
    // "exit 0", "signal 6", "running": for failure messages.
    std::string How() const;
    std::string Stderr() const;

private:
    bool Reap(int Options);

    pid_t FPid = -1;
    int FExitCode = -1;
    int FTermSignal = 0;
    std::filesystem::path FStderrFile;
};

// The messages of the history file in order, without their time stamps (a message's inner
// line breaks kept as CR LF).
std::vector<std::string> HistoryMessages(const std::filesystem::path& File);
// The history as one text for failure messages.
std::string HistoryText(const std::filesystem::path& File);
// Bounded polling until Done() holds; false after TimeoutMs.
bool PollFor(const std::function<bool()>& Done, int TimeoutMs = 20000);
// The last Count messages (fewer when the history is shorter).
std::vector<std::string> LastMessages(const std::filesystem::path& File, size_t Count);
// How often Message appears in the history.
int CountMessage(const std::filesystem::path& File, const std::string& Message);

// Waits until the program records: "Gravações iniciadas." in its history and a segment in the
// recordings folder holding at least MinBytes. Empty when it does, else what is missing.
std::string WaitUntilRecording(const TProgramInstall& Install, uintmax_t MinBytes = 32000,
                               int TimeoutMs = 30000);
// Every segment of Folder (128 kbit/s) decodes without an error, to as many frames as its size
// holds (a segment whose end was not written, or whose information frame claims too little,
// falls short) and not silent; at least AtLeastFrames in all. Empty when so, else what failed.
std::string CheckSegmentsWhole(const std::filesystem::path& Folder, int64_t AtLeastFrames);
// The end of the session: SIGTERM, Signals times in a row, then a bounded wait for the end.
// Empty when the program exited with code 0, else how it ended (or that it did not) and its
// standard error.
std::string EndSession(TProgramProcess& Program, int Signals = 1, int TimeoutMs = 15000);
