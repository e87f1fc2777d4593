// The main window on a private desktop (Xvfb, session bus, tray host): the tray icon's
// colour and tip follow recording and the lost device, minimising goes to the tray and the
// tray brings the window back, and a picture of each page is saved for a look at the dark
// look (build tree, tests/window/screenshots/).
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "uAppWindowMessages.h"
#include "uDesktopSession.h"
#include "uLevelMeter.h"
#include "uQtWait.h"
#include "uTrayPictures.h"
#include "uWindowHarness.h"
#include "uZORTrayCommands.h"

namespace {

// Points to a local of main, which sets it before the tests run and stops the session after them.
// The fixture borrows it and never owns it.
TZORDesktopSession* gDesktop = nullptr;

QSystemTrayIcon* TrayIcon()
{
    return qApp->findChild<QSystemTrayIcon*>(QStringLiteral("ZORSystemTrayIcon"));
}

// Gives 0 when there is no icon or no picture. The alpha bits are forced on for a real pixel, so 0
// cannot match the opaque fill that TrayShows looks for.
QRgb IconCentre()
{
    QSystemTrayIcon* icon = TrayIcon();
    if (!icon)
        return 0;
    const QImage picture = icon->icon().pixmap(TRAY_PICTURE_SIZE, TRAY_PICTURE_SIZE).toImage();
    return picture.isNull() ? 0 : picture.pixel(TRAY_PICTURE_SIZE / 2, TRAY_PICTURE_SIZE / 2) | 0xFF000000u;
}

// True once the icon shows State with Tip.
bool TrayShows(int32_t State, const char* Tip, int TimeoutMs = 20000)
{
    const QRgb fill = TrayColoursFor(State).Fill | 0xFF000000u;
    // The icon is looked up afresh at each poll, so one that does not exist yet counts as "not
    // yet". Tip and colour must match in the same poll.
    return WaitFor([&] { return TrayIcon() && TrayIcon()->toolTip() == QString::fromUtf8(Tip) && IconCentre() == fill; },
                   TimeoutMs);
}

std::string TrayState()
{
    QSystemTrayIcon* icon = TrayIcon();
    return icon ? icon->toolTip().toStdString() + " " + QString::number(IconCentre(), 16).toStdString() : "no icon";
}

// Starts a tray host for each test before the window opens. gtest calls TearDown before it
// destroys the fixture, so the host stops while H still exists.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gDesktop->StartTrayHost()) << "no tray host";
        std::string error;
        ASSERT_TRUE(H.Start(error)) << error;
        H.Open();
        // The streamed text is evaluated on failure alone, so front() is not called on an empty
        // list.
        ASSERT_TRUE(H.Dialogs.Boxes.empty()) << H.Dialogs.Boxes.front().Text;
    }
    void TearDown() override { EXPECT_TRUE(gDesktop->StopTrayHost()); }

    static TWindowHarness::TOptions Options()
    {
        TWindowHarness::TOptions o;
        o.KeepBus = true;
        return o;
    }
    TWindowHarness H{Options()};
};

} // namespace

TEST_F(Desktop, TrayColourAndTipFollowRecordingAndTheLostDevice)
{
    ASSERT_TRUE(TrayShows(0, "ZOR Ravelo - Parado")) << TrayState();
    H.Ctl().BtnStart->click();
    ASSERT_TRUE(H.C().RecordingActive());
    EXPECT_TRUE(TrayShows(1, "ZOR Ravelo - Gravando")) << TrayState();

    // Unplugging is not a stop: the tray goes from 1 to 2, and plugging the source in again brings
    // it back to 1 without another click on the start button.
    ASSERT_TRUE(H.Pulse.UnplugSource(TPulseFixture::ToneSourceName));
    EXPECT_TRUE(TrayShows(2, "ZOR Ravelo - Aguardando dispositivo de áudio")) << TrayState();
    EXPECT_TRUE(H.C().WaitingDeviceRestore());

    ASSERT_TRUE(H.Pulse.PlugSource(TPulseFixture::ToneSourceName));
    EXPECT_TRUE(TrayShows(1, "ZOR Ravelo - Gravando")) << TrayState();
    EXPECT_TRUE(H.C().RecordingActive());

    H.Ctl().BtnStop->click();
    EXPECT_TRUE(TrayShows(0, "ZOR Ravelo - Parado")) << TrayState();
}

TEST_F(Desktop, MinimisingGoesToTheTrayAndTheTrayBringsTheWindowBack)
{
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    ASSERT_TRUE(WaitFor([&] { return H.W().isVisible(); }));
    H.W().showMinimized();
    // Qt still reports a merely minimised window as visible, so this wait passes when the window
    // is really hidden.
    ASSERT_TRUE(WaitFor([&] { return !H.W().isVisible(); })) << "hidden to the tray";
    ASSERT_NE(TrayIcon(), nullptr);
    EXPECT_TRUE(TrayIcon()->isVisible());

    ZORPostWindowMessage(H.W().Handle(), WM_ZOR_TRAYCOMMAND, TRAY_COMMAND_DOUBLE_CLICK, 0);
    ASSERT_TRUE(WaitFor([&] { return H.W().isVisible(); }));
    EXPECT_FALSE(H.W().isMinimized());
}

// A tray host is there but the program's own icon is not (no system module): minimising
// keeps the window in the task bar instead of hiding it beyond reach.
TEST(DesktopWithoutOwnIcon, MinimisingKeepsTheWindowInReach)
{
    ASSERT_TRUE(gDesktop->StartTrayHost()) << "no tray host";
    {
        TWindowHarness::TOptions options;
        options.KeepBus = true;
        options.Changes = {TZORScratchAppDir::LeaveOut("ZOR_System.so")};
        TWindowHarness h(options);
        std::string error;
        ASSERT_TRUE(h.Start(error)) << error;
        h.Open();
        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
        ASSERT_EQ(TrayIcon(), nullptr);
        ASSERT_TRUE(WaitFor([&] { return h.W().isVisible(); }));
        h.W().showMinimized();
        ASSERT_TRUE(WaitFor([&] { return h.W().isMinimized(); }));
        EXPECT_FALSE(WaitFor([&] { return !h.W().isVisible(); }, 1000))
            << "hidden with no icon to come back from";
        EXPECT_TRUE(h.W().isMinimized());
    }
    EXPECT_TRUE(gDesktop->StopTrayHost());
}

TEST_F(Desktop, APictureOfEachPage)
{
    const QString folder = QStringLiteral(ZOR_TEST_BINDIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    QTabWidget* pages = H.Ctl().PageControl;
    const auto grab = [&](const char* Name) {
        QTest::qWait(300); // a few refresh ticks and the paint that follows them
        const QPixmap shot = H.W().grab();
        // grab() scales with the device pixel ratio, so this size holds at a ratio of 1.
        EXPECT_EQ(shot.size(), QSize(767, 549));
        EXPECT_TRUE(shot.save(folder + "/" + QLatin1String(Name) + ".png")) << Name;
    };
    // Recording, so that the panels and meters show colour and movement.
    H.Ctl().BtnStart->click();
    ASSERT_TRUE(WaitFor([&] { return H.Ctl().BarLeftMain->value() > 0; }));
    grab("principal");
    // Stopped before changing pages, since the other two pages are locked during a recording.
    H.Ctl().BtnStop->click();
    pages->setCurrentIndex(kPageAudio);
    grab("audio");
    pages->setCurrentIndex(kPageSistema);
    grab("sistema");
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TWindowTestEnv env(true);
    TZORDesktopSession desktop;
    std::string error;
    // The session must be up before QApplication is constructed, because Qt connects to its
    // display there.
    if (!desktop.Start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    gDesktop = &desktop;
    int result = 0;
    {
        QApplication app(argc, argv);
        // The tests hide and close windows in one shared application, which must not quit on that
        // account.
        QApplication::setQuitOnLastWindowClosed(false);
        result = RUN_ALL_TESTS();
    }
    // The block above has already destroyed the application, so Qt has let go of the display
    // before the session ends.
    desktop.Stop();
    return result;
}
