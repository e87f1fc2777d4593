// The service's signals: with a reload step, SIGHUP reads the settings again (once per batch)
// instead of ending the session, SIGTERM and SIGINT still end it, and nothing reloads after
// the end. Without a reload step SIGHUP keeps ending the session (the window's behaviour).
#include <QCoreApplication>
#include <csignal>
#include <gtest/gtest.h>

#include "uQtApp.h"
#include "uQtWait.h"
#include "uSessionEnd.h"

namespace {

TEST(ServiceSignals, HangUpReloadsAndTheEndSignalsStillEnd)
{
    ZOREnsureCoreApplication();
    for (const int endSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(endSignal);
        int ends = 0, reloads = 0;
        TZORSessionEnd session([&ends] { ++ends; }, [&reloads] { ++reloads; });
        ASSERT_TRUE(session.Installed()) << session.ErrorText();

        ASSERT_EQ(raise(SIGHUP), 0);
        ASSERT_TRUE(WaitFor([&] { return reloads == 1; }));
        ASSERT_EQ(raise(SIGHUP), 0);
        ASSERT_TRUE(WaitFor([&] { return reloads == 2; }));
        EXPECT_EQ(ends, 0);
        EXPECT_FALSE(session.Requested());

        ASSERT_EQ(raise(endSignal), 0);
        ASSERT_TRUE(WaitFor([&] { return ends == 1; }));
        ASSERT_EQ(raise(SIGHUP), 0);
        EXPECT_FALSE(WaitFor([&] { return reloads != 2; }, 300)) << "reloaded after the end";
    }
}

TEST(ServiceSignals, WithoutAReloadStepHangUpEndsTheSession)
{
    ZOREnsureCoreApplication();
    int ends = 0;
    TZORSessionEnd session([&ends] { ++ends; });
    ASSERT_TRUE(session.Installed()) << session.ErrorText();
    ASSERT_EQ(raise(SIGHUP), 0);
    ASSERT_TRUE(WaitFor([&] { return ends == 1; }));
}

} // namespace
