// The entry of the offscreen window tests: a private environment, Qt's offscreen platform
// and one application object for every test of the program, which ends only as the program
// block lets it (never by a last window closing).
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "uWindowTestEnv.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TWindowTestEnv env;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
