// ZORVigil program entry: finds the program folder, reads the command line, loads the six
// modules, lets only one copy run per session (a second start brings the first window to the
// front and ends, or says that a service records), opens the main window, runs the message
// loop until the window closes or the session ends, and unloads the modules. "--servico"
// runs the window-less service instead (uServiceMode.h); "--version" and "--help" only print
// (uProgramUsage.h); "--extrair" writes a clip of a recorder's folder and ends
// (uExtractCommand.h).
#include <QApplication>
#include <QSessionManager>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

#include "uAppDialogs.h"
#include "uAppWindowMessages.h"
#include "uCommandLine.h"
#include "uDarkLook.h"
#include "uExtractCommand.h"
#include "uMainForm.h"
#include "uModuleLoader.h"
#include "uPcmRouter.h"
#include "uProgramIcon.h"
#include "uProgramUsage.h"
#include "uQtTranslations.h"
#include "uServiceMarker.h"
#include "uServiceMode.h"
#include "uSessionEnd.h"
#include "uUpdateFlow.h"
#include "uZORFiles.h"
#include "uZORProcessThreads.h"
#include "uZORStrings.h"
#include "uZORWindowMessages.h"

namespace {

// How long the end of the process waits for threads still ending; a thread that never ends
// (stuck inside a library) delays the exit this much, never for ever.
constexpr std::chrono::seconds kLaterThreadsExitBound{2};

// The running program file, as the kernel knows it; empty when it cannot tell.
std::string ExecutablePath()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool EnvSet(const char* Name)
{
    const char* v = std::getenv(Name);
    return v && *v;
}

// The platform Qt will try: "-platform NAME" on the command line, else QT_QPA_PLATFORM.
const char* RequestedPlatform(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "-platform" || std::string_view(argv[i]) == "--platform")
            return argv[i + 1];
    return std::getenv("QT_QPA_PLATFORM");
}

// Whether Qt's platform can start here. Without a display Qt ends the process with an abort
// instead of an error, so this is checked before the application object is made.
bool DisplayAvailable(const char* Platform)
{
    if (!Platform || !*Platform)
        return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
    // A ';'-separated list is tried in order; one entry that can start is enough. Entries
    // other than X11 and Wayland (offscreen, vnc, linuxfb, ...) need no desktop.
    std::string_view rest(Platform);
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        entry = entry.substr(0, entry.find(':')); // "name:options"
        if (entry.empty())
            continue;
        if (entry == "xcb") {
            if (EnvSet("DISPLAY"))
                return true;
        } else if (entry.substr(0, 7) == "wayland") {
            if (EnvSet("WAYLAND_DISPLAY"))
                return true;
        } else {
            return true;
        }
    }
    return false;
}

// The modules' end at exit, while the application object still exists (the tray frees its
// Qt objects here). An update check or download still inside the update module after the
// window's wait (a server that stalls): the other modules go now (tray, single-instance
// lock), the update module stays mapped, and the worker is waited for until the module's own
// connection and stall limits end it.
void UnloadModulesAtExit(TZORModules& Modules)
{
    if (UpdateWorkersOutstanding()) {
        std::fprintf(stderr, "ZOR Ravelo: uma verificação ou download de atualização ainda está em "
                             "andamento; o módulo de atualização não será descarregado.\n");
        Modules.LeaveUpdateModuleLoaded();
    }
    Modules.UnloadAll();
    JoinOutstandingUpdateWorkers();
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's threads are detached and may still be ending after Qt has stopped them; the process
    // ends after they are gone (see uZORProcessThreads.h). Registered first, it runs last.
    ZORWaitAtExitForLaterThreads(kLaterThreadsExitBound);

    // Before anything else: no module, no lock, no running copy is touched, no display needed.
    if (const TZORInfoRequest info = InfoRequest(argc, argv); info != TZORInfoRequest::None) {
        const std::string text = info == TZORInfoRequest::Version ? VersionText() : UsageText();
        return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }

    // From here on a SIGTERM never ends the process by the signal: it is noted until the
    // session-end step can run, and noted again during the clean-up after it.
    ZORCatchSessionSignals();
    const std::string exePath = ExecutablePath();
    const std::string appDir = ZORFolderOf(exePath);
    const uint32_t restoreMsg = ZORRegisterWindowMessage(ZOR_RESTORE_MESSAGE_NAME);
    const bool startedByWindows = HasCommandLineFlag(argc, argv, kWinStartFlag);
    // Reads a recorder's folder only: no module, no lock, no display.
    if (HasCommandLineFlag(argc, argv, kExtractFlag))
        return RunExtractCommand(argc, argv, AppPathsFor(appDir, exePath));

    // The audio module does not wait for a PCM callback in flight when it is unloaded, so
    // the router the callback uses outlives the modules.
    TZORPcmRouter router;
    TZORModules modules;
    modules.LoadAll(appDir); // what failed is shown by the window (or logged by the service)
    if (ZORSessionEndSignalled())
        return 0; // ended before anything started; the modules unload on the way out
    if (HasCommandLineFlag(argc, argv, kServiceFlag))
        return RunServiceMode(argc, argv, AppPathsFor(appDir, exePath), modules, router,
                              [&modules] { UnloadModulesAtExit(modules); });

    if (modules.CanUseSystemModule()) {
        ZORBool alreadyRunning = ZOR_FALSE;
        if (modules.SysAcquireSingleInstance(ZOR_SINGLE_INSTANCE_MUTEX, ZOR_MAIN_WINDOW_CLASS, restoreMsg,
                                             &alreadyRunning) == 0 &&
            alreadyRunning) {
            // A service has no window to show: the second start says why it cannot open, in a
            // box too when there is a screen (nobody reads the output of a menu entry).
            if (ZORServiceRunning()) {
                const std::string text = OtherInstanceText(false, true);
                ReportOtherInstance(modules, AppPathsFor(appDir, exePath).HistoryPath, text,
                                    RefusedWindowMessage());
                if (DisplayAvailable(RequestedPlatform(argc, argv))) {
                    QApplication app(argc, argv);
                    ApplyDarkLook(app);
                    ZORLoadQtTranslations(app);
                    TZORAppDialogs(nullptr).ShowAppMessage(text, TZORMsgKind::Warning, ZOR_MB_OK);
                }
                return kServiceExitOtherInstance;
            }
            return 0; // the running copy was asked to show itself; the modules unload on the way out
        }
    }

    if (!DisplayAvailable(RequestedPlatform(argc, argv))) {
        std::fprintf(stderr, "ZOR Ravelo: nenhuma tela disponível (DISPLAY ou WAYLAND_DISPLAY não definido); "
                             "a janela do programa não pode ser aberta.\n");
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(ZOR_APP_CAPTION);
    // The boxes and the window carry the program's icon; the desktop matches the window to
    // the menu entry (ZORVigil.desktop) by this name.
    QApplication::setWindowIcon(ZORProgramIcon(appDir));
    QGuiApplication::setDesktopFileName(QStringLiteral("ZORVigil"));
    if (!ZORLoadQtTranslations(app))
        std::fprintf(stderr, "ZOR Ravelo: tradução do Qt para pt_BR não instalada (qt6-translations-l10n); "
                             "os botões das caixas ficam em inglês.\n");
    // The program ends only through its own close or the session end: with the window hidden
    // in the tray, closing a box would otherwise end it, and the recordings with it.
    QApplication::setQuitOnLastWindowClosed(false);
    {
        std::unique_ptr<TfrmZORVigilMain> window;
        // Nothing ends the process after the session end here, so the program ends itself.
        TZORSessionEnd sessionEnd([&window] {
            if (window)
                window->WMEndSessionQuery();
            QCoreApplication::quit();
        });
        if (!sessionEnd.Installed())
            std::fprintf(stderr, "ZOR Ravelo: %s\n", sessionEnd.ErrorText().c_str());
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                         [&sessionEnd](QSessionManager&) { sessionEnd.Request(); });

        // An end that came while Qt started: nothing is opened or recorded for it.
        if (!ZORSessionEndSignalled()) {
            window = std::make_unique<TfrmZORVigilMain>(appDir, exePath, router);
            window->InitializeController(modules, restoreMsg, startedByWindows);
        }
        // The window has shown itself or gone to the tray. A session end handled in a
        // start-up box's loop could not stop a message loop that had not started yet.
        if (window && !sessionEnd.Requested())
            QApplication::exec();
        window.reset();
        UnloadModulesAtExit(modules);
    }
    return 0;
}
