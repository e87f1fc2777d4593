// Private desktop for tests (see uDesktopSession.h).
#include "uDesktopSession.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>

#include "uQtWait.h"

TZORDesktopSession::~TZORDesktopSession()
{
    Stop();
}

bool TZORDesktopSession::Start(std::string& Error, int TimeoutMs, const std::string& Screen)
{
    Error.clear();
    if (IsRunning())
        return true;
    // -displayfd: the server picks a free display itself and reports it once it accepts
    // connections, so two test programs never race for one number.
    const std::string display = FXServer.StartAndReadLine(
        {"Xvfb", "-displayfd", "3", "-screen", "0", Screen, "-nolisten", "tcp", "-noreset"},
        TimeoutMs);
    if (display.empty()) {
        FXServer.Stop();
        Error = "Xvfb did not start";
        return false;
    }
    const std::string address = FBus.StartAndReadLine(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}, TimeoutMs);
    if (address.empty()) {
        FBus.Stop();
        FXServer.Stop();
        Error = "dbus-daemon did not start";
        return false;
    }
    FDisplay = ":" + display;
    FBusAddress = address;
    SetEnv("DISPLAY", FDisplay);
    SetEnv("DBUS_SESSION_BUS_ADDRESS", FBusAddress);
    SetEnv("QT_QPA_PLATFORM", "xcb"); // the tests run with offscreen as the default
    return true;
}

bool TZORDesktopSession::StartTrayHost(int TimeoutMs)
{
    if (!IsRunning() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // The toolkit keeps the tray it found until it sees that tray go: a new host is only
    // seen reliably once the old one is known to be gone.
    if (FTrayHost.IsRunning() && !StopTrayHost(TimeoutMs))
        return false;
    if (!FTrayHost.Start({"trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel",
                          "--width", "120", "--heighttype", "pixel", "--height", "32",
                          "--SetDockType", "false", "--SetPartialStrut", "false"}))
        return false;
    return WaitFor([this] { return QSystemTrayIcon::isSystemTrayAvailable() || !FTrayHost.IsRunning(); },
                   TimeoutMs) &&
           FTrayHost.IsRunning();
}

bool TZORDesktopSession::StopTrayHost(int TimeoutMs)
{
    FTrayHost.Stop();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return true;
    return WaitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, TimeoutMs);
}

void TZORDesktopSession::Stop()
{
    FTrayHost.Stop();
    FBus.Stop();
    FXServer.Stop();
    FDisplay.clear();
    FBusAddress.clear();
    RestoreEnv();
}

void TZORDesktopSession::SetEnv(const std::string& Name, const std::string& Value)
{
    if (!FSavedEnv.count(Name)) {
        const char* old = std::getenv(Name.c_str());
        FSavedEnv[Name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(Name.c_str(), Value.c_str(), 1);
}

void TZORDesktopSession::RestoreEnv()
{
    for (const auto& [name, old] : FSavedEnv) {
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    FSavedEnv.clear();
}

int ZORCountVisibleWindows(const std::string& Criteria)
{
    const std::string cmd = "xdotool search --onlyvisible " + Criteria + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    int lines = 0;
    for (int c; (c = std::fgetc(p)) != EOF;)
        lines += c == '\n';
    pclose(p);
    return lines;
}
