// A private desktop for tests that need a real one (tray icon, windows on a screen): an X
// server (Xvfb) on a free display, a session bus (dbus-daemon) and, on request, a tray host
// (trayer). This process is pointed at them; nothing reaches a developer's own desktop.
// Every readiness wait is bounded polling, never a fixed sleep. The servers are killed with
// the test process if it dies.
//
// Typical use, in a test program's main():
//   TZORDesktopSession Desktop;
//   std::string Error;
//   if (!Desktop.Start(Error)) { fprintf(stderr, "%s\n", Error.c_str()); return 1; }
//   QApplication App(argc, argv);          // after Start(): it connects to DISPLAY
//   ... Desktop.StartTrayHost() / Desktop.StopTrayHost() in the tests ...
//   (the destructor stops everything and restores the environment)
//
// Not thread-safe: drive it from the test's main thread.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "uChildProcess.h"

class TZORDesktopSession {
public:
    TZORDesktopSession() = default;
    ~TZORDesktopSession(); // Stop()
    TZORDesktopSession(const TZORDesktopSession&) = delete;
    TZORDesktopSession& operator=(const TZORDesktopSession&) = delete;

    // Starts the X server (Screen: width x height x depth) and the session bus, each awaited
    // for up to TimeoutMs, and sets DISPLAY, DBUS_SESSION_BUS_ADDRESS and QT_QPA_PLATFORM=xcb
    // for this process and its children. Call before the QApplication exists. False, with
    // Error, when a server does not come up; nothing is left running then.
    bool Start(std::string& Error, int TimeoutMs = 15000, const std::string& Screen = "640x480x24");
    // Starts the tray host (a 120x32 panel at the top left) and waits until the toolkit sees a
    // system tray. Needs the session started and the QApplication; false after TimeoutMs, when
    // the host ended, or without an application.
    bool StartTrayHost(int TimeoutMs = 10000);
    // Ends the tray host, if one runs, and waits until the toolkit sees no system tray (it
    // learns of it from X events, which the wait processes). False after TimeoutMs. Without
    // an application it only ends the host.
    bool StopTrayHost(int TimeoutMs = 10000);
    // Stops the tray host, the bus and the X server and restores the environment as it was
    // before Start(). Stop the QApplication first: it keeps a connection to the display.
    void Stop();

    bool IsRunning() const { return !FDisplay.empty(); }
    const std::string& Display() const { return FDisplay; }       // ":<n>"
    const std::string& BusAddress() const { return FBusAddress; } // as dbus-daemon printed it

private:
    void SetEnv(const std::string& Name, const std::string& Value);
    void RestoreEnv();

    TZORChildProcess FXServer, FBus, FTrayHost;
    std::string FDisplay, FBusAddress;
    std::map<std::string, std::optional<std::string>> FSavedEnv; // value before Start()
};

// How many windows `xdotool search --onlyvisible <Criteria>` finds on the display (mapped
// and viewable), e.g. Criteria "--pid 123" or "--name '^Caption$'"; -1 when it cannot run.
int ZORCountVisibleWindows(const std::string& Criteria);

// The main() of a test program whose tests need the desktop: a private runtime folder for
// this process's toolkit and bus (removed last, after the servers, which leave sockets in
// it), the session on a Screen-sized display, the QApplication, and one tray host for all
// tests when TrayHost is set (the programs' icons come and go, the host stays). Desktop
// points at the session while the tests run. Returns the tests' exit code, 1 when the
// session cannot start.
struct TZORDesktopTestOptions {
    std::string RuntimePrefix = "zor-desktop"; // the folder is /tmp/<prefix>-XXXXXX
    std::string Screen = "640x480x24";
    bool TrayHost = true;
};
int ZORRunDesktopTests(int argc, char** argv, TZORDesktopSession*& Desktop,
                       const TZORDesktopTestOptions& Options = {});
