// Stand-in for the main program in the single-instance tests. Asks for the lock the way the
// program does (before any application object exists); as the running instance it keeps a
// window of the given class (findable, or not with "idle") and reports on stdout every
// message the window receives. Commands on stdin: acquire, release, spawn, count, quit.
// With "tray" it only reports what the tray exports answer without a QApplication; with
// "sni" it shows the tray icon on the session bus's StatusNotifierItem host and reports
// the commands its window receives.
// Usage: zor_sys_instance_helper CLASS RESTOREMSG second|listen|idle|tray|sni
#include <QApplication>
#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <unistd.h>

#include "uSystemModuleClient.h"
#include "uZORFindableWindow.h"
#include "uZORWindowMessages.h"

extern char** environ;

namespace {

const char16_t kMutexName[] = u"Local\\ZORVigil_SingleInstance_Mutex";

class TTestWindow : public QObject {
public:
    int Count = 0;
    bool event(QEvent* Event) override
    {
        if (Event->type() != TZORWindowMessageEvent::EventType())
            return QObject::event(Event);
        const auto* m = static_cast<TZORWindowMessageEvent*>(Event);
        ++Count;
        std::printf("MSG %u %lu %ld\n", m->Msg(), static_cast<unsigned long>(m->WParam()),
                    static_cast<long>(m->LParam()));
        std::fflush(stdout);
        return true;
    }
};

void Acquire(TSystemModule& Sys, const std::u16string& Class, uint32_t Msg)
{
    ZORBool already = 12345;
    const int32_t rc = Sys.SysAcquireSingleInstance(kMutexName, Class.c_str(), Msg, &already);
    std::printf("ACQUIRE %d %d\n", rc, already == ZOR_TRUE ? 1 : already == ZOR_FALSE ? 0 : 9);
    std::fflush(stdout);
}

int RunCommands(QCoreApplication& app, TTestWindow& window, TSystemModule& sys,
                const std::u16string& windowClass, uint32_t restoreMsg)
{
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buf, static_cast<size_t>(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            const std::string cmd = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (cmd == "acquire") {
                Acquire(sys, windowClass, restoreMsg);
            } else if (cmd == "release") {
                std::printf("RELEASED %d\n", sys.SysReleaseSingleInstance());
            } else if (cmd == "spawn") {
                // A program started by the instance, as the updater would be.
                pid_t pid = 0;
                char sleepPath[] = "/bin/sleep";
                char seconds[] = "60";
                char* args[] = {sleepPath, seconds, nullptr};
                const int rc = posix_spawn(&pid, sleepPath, nullptr, nullptr, args, environ);
                std::printf("SPAWNED %d\n", rc == 0 ? static_cast<int>(pid) : -1);
            } else if (cmd == "count") {
                std::printf("COUNT %d\n", window.Count);
            } else if (cmd == "quit") {
                app.quit();
            }
            std::fflush(stdout);
        }
    });
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const std::u16string windowClass = Utf8ToUtf16(argv[1]);
    const auto restoreMsg = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
    const std::string mode = argv[3];

    TSystemModule sys;
    if (mode == "tray") {
        QObject window;
        TZORWindowRegistration registration(&window);
        int32_t rc = sys.SysInitTray(registration.Handle(), 0x8065, u"x");
        std::printf("NOAPP INIT %d %s\n", rc, sys.LastText().c_str());
        QCoreApplication app(argc, argv);
        rc = sys.SysInitTray(registration.Handle(), 0x8065, u"x");
        std::printf("COREAPP INIT %d %s\n", rc, sys.LastText().c_str());
        std::printf("COREAPP UPDATE %d\n", sys.SysUpdateTray(1, u"x"));
        std::printf("COREAPP REMOVE %d\n", sys.SysRemoveTray());
        return 0;
    }
    if (mode == "sni") {
        QApplication app(argc, argv);
        TTestWindow window;
        TZORWindowRegistration registration(&window);
        const int32_t rc = sys.SysInitTray(registration.Handle(), 0x8065, u"ZOR Ravelo - Parado");
        std::printf("INIT %d %s\n", rc, sys.LastText().c_str());
        std::fflush(stdout);
        return RunCommands(app, window, sys, windowClass, restoreMsg);
    }
    Acquire(sys, windowClass, restoreMsg);
    if (mode == "second")
        return 0;

    QCoreApplication app(argc, argv);
    TTestWindow window;
    TZORWindowRegistration registration(&window);
    TZORFindableWindow findable(windowClass, registration.Handle());
    if (mode == "listen") {
        std::string error;
        if (!findable.Listen(error)) {
            std::printf("LISTEN-FAILED %s\n", error.c_str());
            return 3;
        }
    }
    std::printf("READY\n");
    std::fflush(stdout);

    return RunCommands(app, window, sys, windowClass, restoreMsg);
}
