// The controller harness; see uControllerHarness.h.
#include "uControllerHarness.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "uQtApp.h"
#include "uQtWait.h"
#include "uZORStrings.h"

// Static because the two recorder functions below are installed as plain function pointers and
// receive no harness. Two harnesses alive at once would mix their records; the constructor empties
// both lists so that a test sees only its own.
std::vector<TNotification> TControllerHarness::Notifications;
std::vector<TTrayUpdate> TControllerHarness::TrayUpdates;

namespace {

// Returns a value only so that it can initialise FAppReady, which is declared ahead of Pulse and
// of the sink whose registration runs during construction.
bool EnsureQtApp()
{
    ZOREnsureCoreApplication();
    return true;
}

// The text is converted to UTF-8 during the call, so the record does not depend on the caller's
// buffers afterwards.
int32_t RecordNotification(const char16_t* Title, const char16_t* Text, int32_t Icon)
{
    TControllerHarness::Notifications.push_back({WideToUtf8(Title), WideToUtf8(Text), Icon});
    return 0;
}

int32_t RecordTray(int32_t State, const char16_t* Tip)
{
    TControllerHarness::TrayUpdates.push_back({State, WideToUtf8(Tip)});
    return 0;
}

} // namespace

// Events of other types go to QObject. A window message counts as handled here even when the
// session declines it or none is set yet; its number is then kept in Unhandled for the test to
// inspect.
bool TMessageSink::event(QEvent* Event)
{
    if (Event->type() != TZORWindowMessageEvent::EventType())
        return QObject::event(Event);
    const auto& message = *static_cast<const TZORWindowMessageEvent*>(Event);
    if (!Session || !Session->Dispatch(message))
        Unhandled.push_back(message.Msg());
    return true;
}

TControllerHarness::TControllerHarness(const TPulseFixture::TOptions& Options)
    : FAppReady(EnsureQtApp()), Pulse(Options)
{
    Notifications.clear();
    TrayUpdates.clear();
}

TControllerHarness::~TControllerHarness()
{
    MainFormHandle = 0;
    // Every exit of the program stops the recording and the audio test before the modules
    // go; a test may end with either running, so the capture stops here first: otherwise its
    // delivery thread may push PCM into the recorder while that library is being unloaded.
    if (FModules.FHAudio && FModules.AudioStopCapture)
        FModules.AudioStopCapture(ZOR_FALSE);
    FModules.UnloadAll(); // recorders stop; nothing is posted any more
    // The session was built on the modules, router, dialogs and view of this object, so it is
    // released here while they all still exist.
    FSession.reset();
    Pulse.Stop();
    // FHadConfigHome tells a variable that was unset from one that was set to an empty text, so
    // the environment comes back exactly as Start found it.
    if (FHadConfigHome)
        setenv("XDG_CONFIG_HOME", FOldConfigHome.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    // FDir stays empty when Start was not called or could not make the folder. The error_code
    // overload keeps a failed removal from throwing out of the destructor.
    if (!FDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(FDir, ec);
    }
}

// Works in the order folder, environment, sound server, modules, session. A failure returns at
// once with Error filled in and leaves what was already set up to the destructor, which copes with
// a partial start.
bool TControllerHarness::Start(std::string& Error)
{
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/zor-app-XXXXXX";
    if (!mkdtemp(tmpl)) {
        Error = "mkdtemp failed";
        return false;
    }
    FDir = tmpl;
    // The start-with-session entry the configuration push writes or removes lands here.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        FHadConfigHome = true;
        FOldConfigHome = old;
    }
    setenv("XDG_CONFIG_HOME", (FDir + "/config").c_str(), 1);
    if (!Pulse.Start()) {
        Error = "sound server: " + Pulse.LastError();
        return false;
    }
    if (!FModules.LoadAll(ZOR_TEST_APPDIR)) {
        Error = "modules: " + FModules.GetErrorSummary();
        return false;
    }
    // Replaced after LoadAll, so that loading cannot overwrite them, and before the session
    // exists, so that none of its notifications reach the real tray functions.
    FModules.SysShowNotification = RecordNotification;
    FModules.SysUpdateTray = RecordTray;
    TZORAppPaths paths = AppPathsFor(FDir, FDir + "/ZORVigil");
    // The scratch folder holds no libraries, so this one path points back to the built program
    // folder.
    paths.BassLibDir = std::string(ZOR_TEST_APPDIR) + "/Bibliotecas";
    FSession = std::make_unique<TZORAppSession>(FModules, FRouter, Dialogs, View, FUpdateView, paths, FSink,
                                                FSink.Registration.Handle(), SessionOptions);
    // From here on the sink can dispatch; messages that arrive earlier end in Unhandled.
    FSink.Session = FSession.get();
    return true;
}

void TControllerHarness::WriteIni(const std::string& Text)
{
    std::ofstream(FDir + "/configuracao.ini", std::ios::binary) << Text;
}

void TControllerHarness::Initialize(bool StartedByWindows)
{
    C().InitializeController(FSink.Registration.Handle(), 0xC123, StartedByWindows);
}

// An empty Ini writes no file at all, which makes the controller start without a configuracao.ini.
bool TControllerHarness::StartInitialized(std::string& Error, const std::string& Ini)
{
    if (!Start(Error))
        return false;
    if (!Ini.empty())
        WriteIni(Ini);
    Initialize();
    return true;
}

std::string TControllerHarness::RecFolder(int N) const
{
    return FDir + "/Gravacoes/REC" + std::to_string(N);
}

// Reads the whole file on each call, so a polling caller sees new lines. A missing file gives an
// empty list, and a last line without its CRLF is left out, so an entry still being written is not
// compared.
std::vector<std::string> TControllerHarness::History() const
{
    std::ifstream in(FDir + "/historico.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    if (all.rfind("\xEF\xBB\xBF", 0) == 0)
        all.erase(0, 3);
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = all.find("\r\n", from)) != std::string::npos; from = end + 2) {
        const std::string line = all.substr(from, end - from);
        // For "[x] abc" the stamp ends at index 2, so substr(4) leaves "abc". A line that does not
        // begin with a bracket is kept whole, even if "] " occurs later in it.
        const size_t stamp = line.find("] ");
        lines.push_back(line.rfind('[', 0) == 0 && stamp != std::string::npos ? line.substr(stamp + 2) : line);
    }
    return lines;
}

bool TControllerHarness::HasHistory(const std::string& Line) const
{
    const std::vector<std::string> lines = History();
    return std::find(lines.begin(), lines.end(), Line) != lines.end();
}

std::vector<std::string> TControllerHarness::HistoryStarting(const std::string& Prefix) const
{
    std::vector<std::string> found;
    for (const std::string& line : History())
        if (line.rfind(Prefix, 0) == 0)
            found.push_back(line);
    return found;
}

bool TControllerHarness::WaitFor(const std::function<bool()>& Done, int TimeoutMs)
{
    // The qualifier is needed: the member hides the free function of the same name, and without it
    // this would call itself.
    return ::WaitFor(Done, TimeoutMs);
}

bool TControllerHarness::WaitForHistory(const std::string& Line, int TimeoutMs)
{
    return WaitFor([&] { return HasHistory(Line); }, TimeoutMs);
}

// The condition is never true, so the wait runs its full time while the event loop handles what is
// queued.
void TControllerHarness::Pump(int Ms)
{
    ::WaitFor([] { return false; }, Ms);
}

std::ostream& operator<<(std::ostream& Out, const TNotification& N)
{
    return Out << "{\"" << N.Title << "\", \"" << N.Text << "\", " << N.Icon << "}";
}

std::ostream& operator<<(std::ostream& Out, const TTrayUpdate& T)
{
    return Out << "{" << T.State << ", \"" << T.Tip << "\"}";
}
