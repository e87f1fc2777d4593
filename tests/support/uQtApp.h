// The one QCoreApplication of a test program, made on first use and kept for the program's
// life (posted events, timers and socket notifiers need it); a test that made its own
// application object keeps that one.
#pragma once

#include <QCoreApplication>

inline void ZOREnsureCoreApplication()
{
    static int argc = 1;
    static char name[] = "zor-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}
