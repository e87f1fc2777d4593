// Error boxes of the updater with Qt Widgets, drawn in a child process: Qt ends a process
// that cannot reach its display, and the updater must still restart the main program.
#include "uUpdaterMessages.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool DisplayAvailable()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

[[noreturn]] void ShowBoxAndExit(const std::string& Title, const std::string& Text)
{
    int argc = 1;
    char name[] = "ZORUpdater";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(Title), QString::fromUtf8(Text),
                    QMessageBox::Ok);
    box.exec();
    std::_Exit(0);
}

} // namespace

void ShowUpdaterError(const std::string& Title, const std::string& Text)
{
    std::fprintf(stderr, "%s: %s\n", Title.c_str(), Text.c_str());
    std::fflush(stderr);
    if (!DisplayAvailable())
        return;
    const pid_t child = fork();
    if (child == 0)
        ShowBoxAndExit(Title, Text);
    if (child < 0)
        return;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}
