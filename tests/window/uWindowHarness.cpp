// The window harness; see uWindowHarness.h.
#include "uWindowHarness.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "uAppWindowMessages.h"
#include "uQtWait.h"
#include "uZORWindowMessages.h"

// Runs the main window with loaded modules, a sound server and a scratch program folder. The calls
// have an order: Start brings up the server and the folder, WriteIni may then place a
// configuration, and Open loads the modules and starts the controller. The path helpers and Open
// need the folder, so Start must have succeeded before them. History and Mp3Files read what was
// written to disk, which lets a test judge the outcome from outside the window.
TWindowHarness::TWindowHarness() : TWindowHarness(TOptions{}) {}

TWindowHarness::TWindowHarness(TOptions Options)
    : Env(Options.KeepBus), Pulse(Options.Pulse), FOptions(std::move(Options))
{
}

// The window goes first, while the modules it was given are still loaded; the sound server goes
// last, after the capture has stopped and the modules are unloaded.
TWindowHarness::~TWindowHarness()
{
    FWindow.reset();
    // As the controller harness: a test may end while recording, and the program's exits
    // all stop the capture before the recorder unloads.
    if (FModules.FHAudio && FModules.AudioStopCapture)
        FModules.AudioStopCapture(ZOR_FALSE);
    FModules.UnloadAll();
    Pulse.Stop();
}

bool TWindowHarness::Start(std::string& Error)
{
    if (!Pulse.Start()) {
        Error = "sound server: " + Pulse.LastError();
        return false;
    }
    // A folder that cannot be built is reported by exception; it becomes text here, so both
    // failures reach the test as false with a reason.
    try {
        FApp = std::make_unique<TZORScratchAppDir>(FOptions.Changes);
    } catch (const std::exception& e) {
        Error = std::string("program folder: ") + e.what();
        return false;
    }
    return true;
}

void TWindowHarness::WriteIni(const std::string& Text)
{
    std::ofstream(AppDir() + "/configuracao.ini", std::ios::binary) << Text;
}

void TWindowHarness::Open(bool StartedByWindows)
{
    FModules.LoadAll(FApp->Dir());
    // Dialogs supplied in the options take the place of the harness's own.
    FWindow = std::make_unique<TfrmZORVigilMain>(AppDir(), AppDir() + "/ZORVigil", FRouter,
                                                 FOptions.Dialogs ? FOptions.Dialogs : &Dialogs);
    FWindow->InitializeController(FModules, RestoreMsg(), StartedByWindows);
}

void TWindowHarness::CloseWindowObject()
{
    FWindow.reset();
}

std::string TWindowHarness::AppDir() const
{
    return FApp->Path().string();
}

std::string TWindowHarness::RecFolder(int N) const
{
    return AppDir() + "/Gravacoes/REC" + std::to_string(N);
}

uint32_t TWindowHarness::RestoreMsg() const
{
    return ZORRegisterWindowMessage(ZOR_RESTORE_MESSAGE_NAME);
}

std::vector<std::string> TWindowHarness::History() const
{
    std::ifstream in(AppDir() + "/historico.txt", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "[date time] text" records ending in CR LF; a byte-order mark may open the file.
    static const std::regex record(R"((?:\xEF\xBB\xBF)?\[[^\]]*\] ([^\r]*)\r\n)");
    std::vector<std::string> lines;
    // Group 1 is the text after the stamp: "[x] Ready" with its CR LF gives "Ready". A last line
    // still lacking its CR LF is left out.
    for (auto it = std::sregex_iterator(all.begin(), all.end(), record); it != std::sregex_iterator(); ++it)
        lines.push_back((*it)[1].str());
    return lines;
}

long TWindowHarness::HistoryCount(const std::string& Line) const
{
    const std::vector<std::string> lines = History();
    return std::count(lines.begin(), lines.end(), Line);
}

// An entry already in the file satisfies this at once; to wait for a repeat, compare HistoryCount.
bool TWindowHarness::WaitForHistory(const std::string& Line, int TimeoutMs) const
{
    return WaitFor([&] { return HistoryCount(Line) > 0; }, TimeoutMs);
}

std::vector<std::string> Mp3Files(const std::string& Folder)
{
    std::vector<std::string> files;
    // With the error code a missing folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folder, ec))
        if (entry.path().extension() == ".mp3")
            files.push_back(entry.path().filename().string());
    // Directory order is unspecified, so names are sorted to make results comparable.
    std::sort(files.begin(), files.end());
    return files;
}

bool LoopEndsAfter(const std::function<void()>& Action, int TimeoutMs)
{
    constexpr int kTimedOut = 99;
    // Queued so that Action runs inside exec; an exit requested before the loop starts would have
    // no effect. Action must not exit with 99 itself, as that reads as the timeout.
    QTimer::singleShot(0, qApp, Action);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(kTimedOut); });
    guard.start(TimeoutMs);
    return QApplication::exec() != kTimedOut;
}
