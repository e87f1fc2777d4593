// The shared main() of desktop test programs (see ZORRunDesktopTests in uDesktopSession.h).
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <vector>

#include "uDesktopSession.h"

// Runs a test program's GoogleTest suite inside a private desktop session. Setup goes from the
// runtime folder through the servers to the QApplication, and teardown goes the other way. Desktop
// is set only between a successful start and the stop.
int ZORRunDesktopTests(int argc, char** argv, TZORDesktopSession*& Desktop,
                       const TZORDesktopTestOptions& Options)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::string pattern = "/tmp/" + Options.RuntimePrefix + "-XXXXXX";
    std::vector<char> runtime(pattern.begin(), pattern.end());
    runtime.push_back('\0');
    if (!mkdtemp(runtime.data()))
        return 1;
    // Declared before desktop, so destroyed after it, on the early return too.
    struct TRemoveAtEnd {
        const char* Path;
        ~TRemoveAtEnd()
        {
            std::error_code ec;
            std::filesystem::remove_all(Path, ec);
        }
    } removeRuntime{runtime.data()};
    setenv("XDG_RUNTIME_DIR", runtime.data(), 1);

    TZORDesktopSession desktop;
    std::string error;
    if (!desktop.Start(error, 15000, Options.Screen)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Desktop = &desktop;
    int rc = 0;
    {
        // The inner block destroys the application before desktop.Stop() takes its X server away.
        QApplication app(argc, argv); // the tray host is awaited through the toolkit
        QApplication::setQuitOnLastWindowClosed(false);
        // A missing tray host is only reported; the tests still run.
        if (Options.TrayHost && !desktop.StartTrayHost())
            std::fprintf(stderr, "the tray host did not start\n");
        rc = RUN_ALL_TESTS();
    }
    desktop.Stop();
    Desktop = nullptr;
    return rc;
}
