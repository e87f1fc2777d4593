// Tray icon and notifications on a real (virtual) desktop: the private desktop session (Xvfb,
// session bus, trayer tray host) and a stand-in notification service on its bus. User actions
// are real X input (xdotool) on the embedded icon.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <mutex>

#include "uDesktopSession.h"
#include "uTrayIcon.h"
#include "uTrayPictures.h"
#include "uSystemModuleClient.h"
#include "uZORErrors.h"
#include "uQtWait.h"
#include "uZORWindowMessages.h"

namespace {

// Drives the tray functions of TSystemModule and checks the result from outside: pixels on the
// screen, balloon widgets, D-Bus calls and messages posted to an owner window. main() brings up
// the private desktop before the QApplication, and tests that need a tray host start it through
// the fixture, which stops it afterwards. ClickUntil() sends X input to the embedded icon, and
// TTestWindow records the commands that come back. Two bus objects play the notification service
// and the StatusNotifier watcher; cases that need another kind of application run in a helper
// process.
constexpr uint32_t kTrayCommandMsg = 0x8065;

// Not owned: it points to a local of main(), which sets it before the tests run.
TZORDesktopSession* Desktop = nullptr; // the program's desktop, made in main()


// Args holds the program first and then its arguments, so it must not be empty. A timeout, a crash
// and a non-zero exit code all give false; Output is filled in either way.
bool RunTool(const QStringList& Args, QString* Output = nullptr)
{
    QProcess p;
    p.start(Args.front(), Args.mid(1));
    const bool ok =
        p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (Output)
        *Output = QString::fromLocal8Bit(p.readAllStandardOutput());
    return ok;
}

// The X window's parent, from xwininfo; the root window's id when it is not embedded.
bool ParentAndRoot(WId Window, QString& Parent, QString& Root)
{
    QString out;
    if (!RunTool({"xwininfo", "-children", "-id", QString::number(Window)}, &out))
        return false;
    // Splitting at single spaces puts the id in field 3, counted from 0: "Parent window id:
    // 0x400007" gives Parent, window, id: and 0x400007.
    for (const QString& line : out.split('\n')) {
        const QString t = line.trimmed();
        if (t.startsWith("Root window id:"))
            Root = t.section(' ', 3, 3);
        else if (t.startsWith("Parent window id:"))
            Parent = t.section(' ', 3, 3);
    }
    // Both ids are needed, because callers decide on embedding by comparing them.
    return !Parent.isEmpty() && !Root.isEmpty();
}

// The owner window: records every message posted to it.
class TTestWindow : public QObject {
public:
    struct TMsg {
        uint32_t Msg;
        uintptr_t WParam;
        intptr_t LParam;
    };
    std::vector<TMsg> Received;
    // Window messages are stored and consumed here; other events keep their normal QObject
    // handling.
    bool event(QEvent* Event) override
    {
        if (Event->type() != TZORWindowMessageEvent::EventType())
            return QObject::event(Event);
        // The cast relies on the type check above.
        const auto* m = static_cast<TZORWindowMessageEvent*>(Event);
        Received.push_back({m->Msg(), m->WParam(), m->LParam()});
        return true;
    }
    // The command travels in WParam, and LParam must be 0. It searches all messages so far, so an
    // earlier match counts too.
    bool Got(uintptr_t Command) const
    {
        for (const TMsg& m : Received)
            if (m.Msg == kTrayCommandMsg && m.WParam == Command && m.LParam == 0)
                return true;
        return false;
    }
};

// Stand-in for the desktop's notification service.
class TNotificationService : public QDBusVirtualObject {
public:
    struct TNote {
        QString App, Icon, Summary, Body;
        QVariantMap Hints;
        int Timeout = 0;
    };
    // Returning false leaves calls other than Notify to Qt.
    bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Connection) override
    {
        if (Message.member() != QLatin1String("Notify"))
            return false;
        const QList<QVariant> a = Message.arguments();
        std::lock_guard<std::mutex> lock(FLock);
        // Notify has eight arguments. Positions 1 and 5, the id to replace and the actions, are
        // not recorded. A call with another count is answered but adds no note.
        if (a.size() == 8) {
            TNote n;
            n.App = a[0].toString();
            n.Icon = a[2].toString();
            n.Summary = a[3].toString();
            n.Body = a[4].toString();
            // A map arrives from the bus in marshalled form, so it needs qdbus_cast and not a
            // plain toMap().
            n.Hints = qdbus_cast<QVariantMap>(a[6]);
            n.Timeout = a[7].toInt();
            FNotes.push_back(n);
        }
        // The reply carries a notification id. The number of notes serves for it, so the first
        // note gets 1.
        Connection.send(Message.createReply(QVariant::fromValue(uint(FNotes.size()))));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    // Returns a copy taken under the lock, so a test can go through it while handleMessage() adds
    // more.
    std::vector<TNote> Notes()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FNotes;
    }

private:
    std::mutex FLock;
    std::vector<TNote> FNotes;
};

// Puts Service on the session bus as the desktop's notification service, and takes it off.
bool StartNotificationService(TNotificationService& Service)
{
    // A connection of its own name, separate from the default session connection, so the service
    // is a distinct peer on the bus.
    QDBusConnection server = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("notifications"));
    // The object goes up before the well-known name, so a caller that finds the name also finds
    // the object.
    return server.isConnected() &&
           server.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &Service) &&
           server.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

// Must run before the service object leaves its scope, because the connection refers to that
// object until it is unregistered.
void StopNotificationService()
{
    // Constructing by name does not connect again; it picks up the connection that
    // StartNotificationService() opened.
    QDBusConnection server(QStringLiteral("notifications"));
    EXPECT_TRUE(server.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    server.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notifications"));
}

class Tray : public ::testing::Test {
protected:
    void SetUp() override
    {
        Sys.SysRemoveTray();
    }
    void TearDown() override
    {
        Sys.SysRemoveTray();
        // The next test then starts without a tray host, as some tests assert at their beginning.
        ASSERT_TRUE(Desktop->StopTrayHost());
    }
    void StartHost() { ASSERT_TRUE(Desktop->StartTrayHost()) << "no tray host"; }
    // Found by object name anywhere below the application object; null means that the module has
    // no icon.
    static QSystemTrayIcon* Icon()
    {
        return qApp->findChild<QSystemTrayIcon*>(QStringLiteral("ZORSystemTrayIcon"));
    }
    // The icon's X window inside the tray host (Qt's embedded tray widget).
    static QWidget* EmbeddedIcon()
    {
        // The widget class is private to Qt, so it can only be recognised by its class name.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (QLatin1String(w->metaObject()->className()) == QLatin1String("QSystemTrayIconSys"))
                return w;
        return nullptr;
    }
    // The picture the module has set, taken from the icon object. ShownCentre() reads what is
    // really on the screen.
    static QImage Picture()
    {
        return Icon() ? Icon()->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32)
                      : QImage();
    }
    // Clicks the embedded icon with real X input until Done() holds. The toolkit replaces its
    // embedded window when it notices a tray host change, which can come a moment after the
    // host is up; input aimed at a window that was just replaced is tried again.
    bool ClickUntil(int Button, int Repeat, const std::function<bool()>& Done)
    {
        // The window is looked up afresh in each of the three attempts, since the toolkit may have
        // replaced it in between.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!WaitForEmbedding())
                return false;
            // QPointer turns null when the toolkit deletes the widget, which lets the waits below
            // notice a replacement.
            const QPointer<QWidget> icon(EmbeddedIcon());
            const QString id = QString::number(icon->winId());
            // The position counts from the window's own corner, so it does not matter where the
            // tray host has put the icon.
            if (!RunTool({"xdotool", "mousemove", "--window", id, "4", "4"}))
                return false;
            // Input sent before the toolkit has seen the pointer enter is lost.
            if (!WaitFor([icon] { return !icon || icon->underMouse(); }) || !icon)
                continue;
            // With Repeat 2, the 40 ms between the clicks makes them one double click.
            if (!RunTool({"xdotool", "click", "--repeat", QString::number(Repeat), "--delay", "40",
                          QString::number(Button)}))
                return false;
            // The wait ends early when the window is replaced, so Done() is asked again to tell
            // success from a reason to retry.
            if (WaitFor([&] { return Done() || !icon; }, 5000) && Done())
                return true;
        }
        return false;
    }
    // True once the icon's window sits inside the tray host (XEmbed reparenting is
    // asynchronous: input sent before that lands elsewhere).
    static bool WaitForEmbedding()
    {
        // A window that still has the root as its parent is not embedded yet, so different ids are
        // the sign to wait for.
        return WaitFor([] {
            QWidget* w = EmbeddedIcon();
            QString parent, root;
            return w && w->isVisible() && ParentAndRoot(w->winId(), parent, root) && parent != root;
        });
    }
    // The centre pixel of the icon as the X server shows it inside the tray host.
    static QRgb ShownCentre()
    {
        QWidget* w = EmbeddedIcon();
        if (!w || !Icon())
            return 0;
        const QRect g = Icon()->geometry();
        // Window 0 means the whole screen, so the picture includes what the tray host and the X
        // server really show at the icon's place.
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, g.x(), g.y(), g.width(), g.height())
                                .toImage();
        // The | binds tighter than ?:, so a failed grab stays 0. That value can never equal a
        // qRgb() colour, whose alpha is 255.
        return shot.isNull() ? 0 : shot.pixel(shot.width() / 2, shot.height() / 2) | 0xFF000000u;
    }
    // Looks for the balloon Qt draws itself. Its title and text are labels, so both appear in the
    // list; a hidden balloon counts as none.
    static QStringList BalloonTexts()
    {
        QStringList texts;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (QLatin1String(w->metaObject()->className()) == QLatin1String("QBalloonTip") && w->isVisible())
                for (QLabel* l : w->findChildren<QLabel*>())
                    texts << l->text();
        return texts;
    }
    // The tray menu is a top-level widget of this process, so it can be found without knowing who
    // owns it.
    static QMenu* VisibleMenu()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                return m;
        return nullptr;
    }

    TSystemModule Sys;
};

QString Repeat(QChar C, int N)
{
    return QString(N, C);
}

TEST(TrayPictures, DiscsInTheStateColoursTransparentOutside)
{
    // States 7 and -1 lie outside the known 0 to 2 and must get the same red picture as state 0.
    const struct {
        int32_t State;
        QRgb Fill, Outline;
    } cases[] = {
        {0, qRgb(0xDC, 0x26, 0x26), qRgb(0x7F, 0x1D, 0x1D)},
        {1, qRgb(0x16, 0xA3, 0x4A), qRgb(0x14, 0x53, 0x2D)},
        {2, qRgb(0xF5, 0x9E, 0x0B), qRgb(0x92, 0x40, 0x0E)},
        {7, qRgb(0xDC, 0x26, 0x26), qRgb(0x7F, 0x1D, 0x1D)},
        {-1, qRgb(0xDC, 0x26, 0x26), qRgb(0x7F, 0x1D, 0x1D)},
    };
    for (const auto& c : cases) {
        const QImage img = DrawTrayPicture(c.State).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(img.size(), QSize(16, 16));
        int fill = 0, outline = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QRgb p = img.pixel(x, y);
                // The outermost ring of pixels stays empty, which leaves the disc columns and rows
                // 1 to 14.
                const bool border = x == 0 || y == 0 || x == 15 || y == 15;
                if (border || (x <= 2 && y <= 2) || (x >= 13 && y >= 13)) { // outside the ellipse
                    EXPECT_EQ(qAlpha(p), 0) << c.State << " at " << x << "," << y;
                }
                if (qAlpha(p) == 0)
                    continue;
                // No smoothing: every visible pixel is exactly the fill or the outline colour.
                EXPECT_EQ(qAlpha(p), 255) << x << "," << y;
                const QRgb rgb = p | 0xFF000000u;
                EXPECT_TRUE(rgb == c.Fill || rgb == c.Outline) << c.State << " at " << x << "," << y;
                // The comparison adds 1 or 0, so the loops count the pixels of each colour.
                fill += rgb == c.Fill;
                outline += rgb == c.Outline;
            }
        }
        EXPECT_EQ(img.pixel(8, 8) | 0xFF000000u, c.Fill);
        EXPECT_EQ(img.pixel(7, 1) | 0xFF000000u, c.Outline); // top of the disc
        EXPECT_EQ(img.pixel(1, 7) | 0xFF000000u, c.Outline); // left of the disc
        EXPECT_EQ(img.pixel(14, 7) | 0xFF000000u, c.Outline); // right edge stays inside 15
        // A disc 14 pixels wide covers about 154 pixels (3.14 * 7 * 7). More than 100 of fill and
        // 30 of outline rule out a thin ring as well as a missing edge.
        EXPECT_GT(fill, 100);
        EXPECT_GT(outline, 30);
    }
}

TEST(TrayPictures, TextsAreCutWithoutBreakingCharacters)
{
    EXPECT_EQ(CutTrayText(Repeat('a', 200), 127), Repeat('a', 127));
    EXPECT_EQ(CutTrayText(QStringLiteral("curto"), 127), QStringLiteral("curto"));
    // This character takes two UTF-16 units. After 126 letters it would end at 128, and a cut at
    // 127 would leave half of it, so the whole character has to go.
    const QString pair = QString::fromUtf16(u"\U0001F50A");
    EXPECT_EQ(CutTrayText(Repeat('a', 126) + pair, 127), Repeat('a', 126));
}

TEST_F(Tray, WithoutTrayHostInitFailsAndNotificationsUseTheDesktopService)
{
    TTestWindow owner;
    TZORWindowRegistration reg(&owner);
    // The case depends on there being no tray host, so it stops here if one is left over.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());

    // A stand-in notification service on the session bus.
    TNotificationService service;
    ASSERT_TRUE(StartNotificationService(service));

    EXPECT_EQ(Sys.SysShowNotification(u"T", u"M", 1), ERR_NOT_INITIALIZED); // before init
    EXPECT_EQ(Sys.LastText(), "Bandeja não inicializada para exibir notificação.");
    // Init fails for want of a tray, yet it changes the state: the notifications below succeed,
    // while the same call before init was refused.
    EXPECT_EQ(Sys.SysInitTray(reg.Handle(), kTrayCommandMsg, u"ZOR Ravelo - Parado"), ERR_INTERNAL);
    EXPECT_EQ(Sys.LastText(), "Não foi possível registrar ícone na bandeja do sistema.");
    EXPECT_EQ(Icon(), nullptr);
    EXPECT_EQ(Sys.SysUpdateTray(1, u"x"), ERR_NOT_INITIALIZED);
    EXPECT_EQ(Sys.LastText(), "Ícone da bandeja não inicializado.");

    // Warnings still reach the user through the desktop's notification service.
    const std::u16string title = Utf8ToUtf16(Repeat('T', 100).toStdString());
    // 12 characters and 400 x make 412, to be cut to 255. The accented letter is two bytes in
    // UTF-8 but one unit here, so the expected size also shows that the cut does not count bytes.
    const std::u16string text = Utf8ToUtf16("Baixo nível " + Repeat('x', 400).toStdString());
    // Kind 0 gets the same icon as kind 1. The order matters, since note i is compared with entry
    // i further down.
    const struct {
        int32_t Kind;
        const char* Icon;
    } kinds[] = {{2, "dialog-warning"}, {3, "dialog-error"}, {1, "dialog-information"}, {0, "dialog-information"}};
    for (const auto& k : kinds)
        EXPECT_EQ(Sys.SysShowNotification(title.c_str(), text.c_str(), k.Kind), ERR_OK) << Sys.LastText();
    // Null title and text are accepted and arrive as empty strings.
    EXPECT_EQ(Sys.SysShowNotification(nullptr, nullptr, 1), ERR_OK);
    // Five notes: one for each of the four kinds and the one with null texts.
    ASSERT_TRUE(WaitFor([&] { return service.Notes().size() == 5; }));
    const auto notes = service.Notes();
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(notes[i].App, QStringLiteral("ZOR Ravelo"));
        EXPECT_EQ(notes[i].Icon, QLatin1String(kinds[i].Icon));
        EXPECT_EQ(notes[i].Summary, Repeat('T', 63));
        EXPECT_EQ(notes[i].Body.size(), 255);
        EXPECT_TRUE(notes[i].Body.startsWith(QStringLiteral("Baixo nível x")));
        EXPECT_EQ(notes[i].Timeout, 5000);
        EXPECT_TRUE(notes[i].Hints.value(QStringLiteral("suppress-sound")).toBool());
    }
    EXPECT_TRUE(notes[4].Summary.isEmpty() && notes[4].Body.isEmpty());

    // No service either: the balloon cannot be shown.
    StopNotificationService();
    // With neither icon nor service the call must report the failure instead of claiming success.
    EXPECT_EQ(Sys.SysShowNotification(u"T", u"M", 2), ERR_INTERNAL);
    EXPECT_EQ(Sys.LastText(), "Falha ao exibir notificação da área de trabalho.");

    // Removal succeeds although no icon was ever shown, and it ends the state in which
    // notifications were allowed.
    EXPECT_EQ(Sys.SysRemoveTray(), ERR_OK);
    EXPECT_EQ(Sys.SysShowNotification(u"T", u"M", 1), ERR_NOT_INITIALIZED);
    // The rest of the module stays usable.
    ZORBool enabled = ZOR_TRUE;
    EXPECT_EQ(Sys.SysIsAutoStartWindows(&enabled), ERR_OK);
}

TEST_F(Tray, IconAppearsWhenTheTrayHostStartsAfterTheProgram)
{
    TTestWindow owner;
    TZORWindowRegistration reg(&owner);
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_EQ(Sys.SysInitTray(reg.Handle(), kTrayCommandMsg, u"ZOR Ravelo - Parado"), ERR_INTERNAL);
    // Not shown yet, but remembered for when the tray comes up.
    EXPECT_EQ(Sys.SysUpdateTray(1, u"ZOR Ravelo - Gravando"), ERR_NOT_INITIALIZED);

    // No further call to the module follows here: the icon has to appear by itself once the host
    // is up.
    StartHost();
    ASSERT_TRUE(WaitFor([] { return Icon() && Icon()->isVisible(); }));
    // The tip and the green colour come from the refused update, not from init, so the later
    // values were kept.
    EXPECT_EQ(Icon()->toolTip(), QStringLiteral("ZOR Ravelo - Gravando"));
    EXPECT_EQ(Picture().pixel(8, 8) | 0xFF000000u, qRgb(0x16, 0xA3, 0x4A));
    ASSERT_TRUE(WaitForEmbedding());
    // With the icon shown, the same call that was refused above now succeeds.
    EXPECT_EQ(Sys.SysUpdateTray(2, u"ZOR Ravelo - Alerta: baixo nível de áudio"), ERR_OK);
    EXPECT_TRUE(ClickUntil(1, 2, [&] { return owner.Got(TRAY_COMMAND_DOUBLE_CLICK); }));
}

TEST_F(Tray, IconLifecycleStatesAndTips)
{
    TTestWindow owner;
    TZORWindowRegistration reg(&owner);
    StartHost();

    EXPECT_EQ(Sys.SysUpdateTray(1, u"x"), ERR_NOT_INITIALIZED);
    EXPECT_EQ(Sys.LastText(), "Ícone da bandeja não inicializado.");
    EXPECT_EQ(Sys.SysShowNotification(u"T", u"M", 1), ERR_NOT_INITIALIZED);
    EXPECT_EQ(Sys.LastText(), "Bandeja não inicializada para exibir notificação.");

    // A handle that names no window: refused, and no icon made.
    for (ZORWindowHandle bad : {ZORWindowHandle(0), reg.Handle() + 1000}) {
        EXPECT_EQ(Sys.SysInitTray(bad, kTrayCommandMsg, u"x"), ERR_INVALID_PARAM);
        EXPECT_EQ(Sys.LastText(), "Handle da janela principal inválido para bandeja.");
        EXPECT_EQ(Icon(), nullptr);
    }

    const std::u16string longTip = Utf8ToUtf16(Repeat('d', 200).toStdString());
    ASSERT_EQ(Sys.SysInitTray(reg.Handle(), kTrayCommandMsg, longTip.c_str()), ERR_OK) << Sys.LastText();
    EXPECT_EQ(Sys.LastCode(), 0);
    // Checked with ASSERT because the lines below dereference the icon.
    ASSERT_NE(Icon(), nullptr);
    EXPECT_TRUE(Icon()->isVisible());
    // 200 characters come back as 127, the tip's limit.
    EXPECT_EQ(Icon()->toolTip(), Repeat('d', 127));
    EXPECT_EQ(Picture().pixel(8, 8) | 0xFF000000u, qRgb(0xDC, 0x26, 0x26));
    ASSERT_TRUE(WaitForEmbedding());
    // Picture() above shows what was set; this waits until the X server shows the same colour
    // inside the host.
    EXPECT_TRUE(WaitFor([] { return ShownCentre() == qRgb(0xDC, 0x26, 0x26); })) << std::hex << ShownCentre();

    const struct {
        int32_t State;
        const char16_t* Tip;
        QString Shown;
        QRgb Fill;
    } steps[] = {
        {1, u"ZOR Ravelo - Gravando", QStringLiteral("ZOR Ravelo - Gravando"), qRgb(0x16, 0xA3, 0x4A)},
        {2, u"ZOR Ravelo - Aguardando dispositivo de áudio",
         QStringLiteral("ZOR Ravelo - Aguardando dispositivo de áudio"), qRgb(0xF5, 0x9E, 0x0B)},
        {7, nullptr, QString(), qRgb(0xDC, 0x26, 0x26)}, // unknown state: red; null tip: none shown
    };
    // Each step is checked at three places: the tip, the icon object and the screen. Only the
    // screen needs a wait, as the tray repaints later.
    for (const auto& s : steps) {
        EXPECT_EQ(Sys.SysUpdateTray(s.State, s.Tip), ERR_OK);
        EXPECT_EQ(Icon()->toolTip(), s.Shown);
        EXPECT_EQ(Picture().pixel(8, 8) | 0xFF000000u, s.Fill) << s.State;
        EXPECT_TRUE(WaitFor([&] { return ShownCentre() == s.Fill; })) << s.State << std::hex << " " << ShownCentre();
    }

    // A balloon from the icon, title and text cut.
    const std::u16string title = Utf8ToUtf16(Repeat('T', 100).toStdString());
    const std::u16string text = Utf8ToUtf16(Repeat('m', 300).toStdString());
    EXPECT_EQ(Sys.SysShowNotification(title.c_str(), text.c_str(), 3), ERR_OK);
    EXPECT_TRUE(WaitFor([] { return BalloonTexts().contains(Repeat('m', 255)); }));
    // No second wait is needed, since the title belongs to the balloon that was just found.
    EXPECT_TRUE(BalloonTexts().contains(Repeat('T', 63)));

    // Init again refreshes: state 0 and the new tip.
    EXPECT_EQ(Sys.SysUpdateTray(1, u"g"), ERR_OK);
    // The update before it set state 1 and a tip, so red and an empty tip prove that a repeated
    // init resets both.
    EXPECT_EQ(Sys.SysInitTray(reg.Handle(), kTrayCommandMsg, nullptr), ERR_OK);
    EXPECT_EQ(Icon()->toolTip(), QString());
    EXPECT_EQ(Picture().pixel(8, 8) | 0xFF000000u, qRgb(0xDC, 0x26, 0x26));

    // The second pass removes an icon that is already gone, which must succeed too.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Sys.SysRemoveTray(), ERR_OK);
        EXPECT_EQ(Icon(), nullptr);
    }
    EXPECT_EQ(Sys.SysUpdateTray(1, u"x"), ERR_NOT_INITIALIZED);
    EXPECT_EQ(Sys.SysShowNotification(u"T", u"M", 1), ERR_NOT_INITIALIZED);
    // Removing is not final: a new init has to build a working icon again.
    ASSERT_EQ(Sys.SysInitTray(reg.Handle(), kTrayCommandMsg, u"de novo"), ERR_OK);
    ASSERT_NE(Icon(), nullptr);
    EXPECT_TRUE(Icon()->isVisible());
    EXPECT_TRUE(WaitForEmbedding());
}

TEST_F(Tray, MenuAndDoubleClickPostCommandsOnlyWhileTheOwnerExists)
{
    // Both are held by pointer so that the test can destroy the window half way while the icon
    // stays.
    auto owner = std::make_unique<TTestWindow>();
    auto reg = std::make_unique<TZORWindowRegistration>(owner.get());
    StartHost();
    ASSERT_EQ(Sys.SysInitTray(reg->Handle(), kTrayCommandMsg, u"ZOR Ravelo - Parado"), ERR_OK);
    ASSERT_TRUE(WaitForEmbedding());

    ASSERT_TRUE(ClickUntil(1, 2, [&] { return owner->Got(TRAY_COMMAND_DOUBLE_CLICK); }));

    // Right click: "Abrir", a separator, "Sair".
    for (const auto& pick : {std::make_pair(0, TRAY_COMMAND_OPEN), std::make_pair(2, TRAY_COMMAND_EXIT)}) {
        ASSERT_TRUE(ClickUntil(3, 1, [] { return VisibleMenu() != nullptr; }));
        QMenu* menu = VisibleMenu();
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 3);
        EXPECT_EQ(actions[0]->text(), QStringLiteral("Abrir"));
        EXPECT_TRUE(actions[1]->isSeparator());
        EXPECT_EQ(actions[2]->text(), QStringLiteral("Sair"));
        // The entry's centre is turned into screen coordinates, because xdotool moves the pointer
        // on the screen and not within the menu.
        const QPoint at = menu->mapToGlobal(menu->actionGeometry(actions[pick.first]).center());
        ASSERT_TRUE(RunTool({"xdotool", "mousemove", QString::number(at.x()), QString::number(at.y()),
                             "click", "1"}));
        ASSERT_TRUE(WaitFor([&] { return owner->Got(pick.second); })) << pick.second;
        // The menu must be gone before the next round, or VisibleMenu() would find the old one and
        // the right click would seem to have worked.
        ASSERT_TRUE(WaitFor([] { return VisibleMenu() == nullptr; }));
    }
    for (const auto& m : owner->Received) {
        EXPECT_EQ(m.Msg, kTrayCommandMsg);
        EXPECT_EQ(m.LParam, 0);
    }
    // One double click, one "Abrir" and one "Sair" make three. Opening the menu and the single
    // clicks inside the double click must post nothing.
    EXPECT_EQ(owner->Received.size(), 3u);

    // Owner window gone: no menu, nothing posted.
    reg.reset();
    owner.reset();
    // The click does arrive (the icon reports it), yet no menu opens and nothing is posted.
    int contextClicks = 0, doubleClicks = 0;
    // The lambda refers to local counters. The guard is declared after them and so destroyed
    // before them, which cuts the connection while they still exist.
    QObject guard;
    QObject::connect(Icon(), &QSystemTrayIcon::activated, &guard, [&](QSystemTrayIcon::ActivationReason r) {
        contextClicks += r == QSystemTrayIcon::Context;
        doubleClicks += r == QSystemTrayIcon::DoubleClick;
        EXPECT_EQ(VisibleMenu(), nullptr);
    });
    // Waiting for the icon's own signal proves that the input arrived; without it, "nothing
    // happened" could simply mean a lost click.
    EXPECT_TRUE(ClickUntil(3, 1, [&] { return contextClicks > 0; }));
    EXPECT_TRUE(ClickUntil(1, 2, [&] { return doubleClicks > 0; }));
    EXPECT_EQ(VisibleMenu(), nullptr);
}

TEST_F(Tray, IconComesBackWhenTheTrayHostRestarts)
{
    TTestWindow owner;
    TZORWindowRegistration reg(&owner);
    StartHost();
    ASSERT_EQ(Sys.SysInitTray(reg.Handle(), kTrayCommandMsg, u"ZOR Ravelo - Parado"), ERR_OK);
    ASSERT_EQ(Sys.SysUpdateTray(1, u"ZOR Ravelo - Gravando"), ERR_OK);
    ASSERT_TRUE(WaitForEmbedding());

    ASSERT_TRUE(Desktop->StopTrayHost());
    // Succeeds without a host because init succeeded earlier. Where init had failed, the same call
    // gives ERR_NOT_INITIALIZED.
    EXPECT_EQ(Sys.SysUpdateTray(2, u"ZOR Ravelo - Alerta: baixo nível de áudio"), ERR_OK);
    // Meanwhile a warning goes to the desktop's notification service instead of being lost,
    // and fails when there is none.
    {
        TNotificationService service;
        ASSERT_TRUE(StartNotificationService(service));
        EXPECT_EQ(Sys.SysShowNotification(u"Dispositivo", u"Dispositivo de áudio perdido", 3), ERR_OK);
        // Exactly one note: the warning was neither dropped nor sent twice.
        ASSERT_TRUE(WaitFor([&] { return service.Notes().size() == 1; }));
        EXPECT_EQ(service.Notes()[0].Icon, QStringLiteral("dialog-error"));
        EXPECT_EQ(service.Notes()[0].Body, QStringLiteral("Dispositivo de áudio perdido"));
        StopNotificationService();
    }
    EXPECT_EQ(Sys.SysShowNotification(u"T", u"M", 2), ERR_INTERNAL);
    EXPECT_EQ(Sys.LastText(), "Falha ao exibir notificação da área de trabalho.");
    StartHost();
    // The icon returns without a new init. The wait matters because the balloon below is meant to
    // come from the embedded icon.
    ASSERT_TRUE(WaitForEmbedding());
    EXPECT_EQ(Sys.SysShowNotification(u"T", u"De volta", 1), ERR_OK); // from the icon again
    EXPECT_TRUE(WaitFor([] { return BalloonTexts().contains(QStringLiteral("De volta")); }));
    // With the icon shown, a notification service that answers still gets the balloon, and the
    // toolkit draws none of its own.
    {
        TNotificationService service;
        ASSERT_TRUE(StartNotificationService(service));
        EXPECT_EQ(Sys.SysShowNotification(u"Disco", u"Disco quase cheio", 2), ERR_OK);
        ASSERT_TRUE(WaitFor([&] { return service.Notes().size() == 1; }));
        EXPECT_EQ(service.Notes()[0].Body, QStringLiteral("Disco quase cheio"));
        // This follows the arrival of the note, so the user sees the message once and not in two
        // places.
        EXPECT_FALSE(BalloonTexts().contains(QStringLiteral("Disco quase cheio")));
        StopNotificationService();
    }
    // This tip and the amber below were set while no host was running, so they have survived the
    // restart.
    EXPECT_EQ(Icon()->toolTip(), QStringLiteral("ZOR Ravelo - Alerta: baixo nível de áudio"));
    EXPECT_TRUE(WaitFor([] { return ShownCentre() == qRgb(0xF5, 0x9E, 0x0B); })) << std::hex << ShownCentre();
    EXPECT_TRUE(ClickUntil(1, 2, [&] { return owner.Got(TRAY_COMMAND_DOUBLE_CLICK); }));
}

// Needs a process of its own, because this program has had a QApplication since main(). The helper
// reports once with no application object and once with only a core application.
TEST(TrayWithoutApplication, ExportsFailCleanly)
{
    TZORScratchFolder runtime;
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(ZOR_TEST_BINDIR "/zor_sys_instance_helper"),
                 {"TfrmZORVigilMain", "0", "tray"});
    // The helper runs to its end by itself, so its whole output can be read at once afterwards.
    ASSERT_TRUE(helper.waitForFinished(20000));
    const QString out = QString::fromUtf8(helper.readAllStandardOutput());
    const QString noApp = QStringLiteral("A bandeja do sistema requer a aplicação gráfica do programa principal.");
    EXPECT_TRUE(out.contains(QStringLiteral("NOAPP INIT -6 ") + noApp)) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("COREAPP INIT -6 ") + noApp)) << out.toStdString();
    // Only the init lines carry the full text. Update is refused with another code, and remove
    // succeeds even though nothing was set up.
    EXPECT_TRUE(out.contains(QStringLiteral("COREAPP UPDATE -2"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("COREAPP REMOVE 0"))) << out.toStdString();
    EXPECT_EQ(helper.exitCode(), 0);
}

// Stand-in for a StatusNotifierItem desktop (KDE, GNOME with app indicators): the watcher
// with a registered host, as the toolkit looks for it on the session bus.
class TStatusNotifierWatcher : public QDBusVirtualObject {
public:
    // Answers the two calls the toolkit needs: reading a property and registering an item.
    // Returning false leaves the others to Qt.
    bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Connection) override
    {
        const QList<QVariant> a = Message.arguments();
        if (Message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            Message.member() == QLatin1String("Get") && a.size() == 2) {
            QVariant value;
            // Argument 0 of Get is the interface and argument 1 the property. Reporting a
            // registered host makes the desktop look able to show items.
            if (a[1].toString() == QLatin1String("IsStatusNotifierHostRegistered"))
                value = true;
            else if (a[1].toString() == QLatin1String("ProtocolVersion"))
                value = 0;
            else
                value = QStringList();
            // The reply to Get is a D-Bus variant, so the value is wrapped in QDBusVariant and not
            // sent bare.
            Connection.send(Message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (Message.member() == QLatin1String("RegisterStatusNotifierItem") && a.size() == 1) {
            {
                // Item and sender are stored together under the lock, so Item() cannot see one
                // without the other. The block ends the lock before the reply is sent.
                std::lock_guard<std::mutex> lock(FLock);
                FItem = a[0].toString();
                FItemSender = Message.service();
            }
            Connection.send(Message.createReply());
            return true;
        }
        return false;
    }
    // Describes the interface to clients that ask for it, including the types of the properties
    // answered above.
    QString introspect(const QString&) const override
    {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "</interface>");
    }
    // The bus name of the registered item (a service name or a path on the sender).
    QString Item()
    {
        std::lock_guard<std::mutex> lock(FLock);
        // An item given as a path, such as "/Item", is reached through its sender, for example
        // ":1.7"; a service name is used as it is. Before any registration both strings are empty,
        // which callers take as "not yet".
        return FItem.startsWith('/') || FItem.isEmpty() ? FItemSender : FItem;
    }

private:
    std::mutex FLock;
    QString FItem, FItemSender;
};

TEST(TrayStatusNotifier, ActivateRestoresAndTheMenuIsExported)
{
    TStatusNotifierWatcher watcher;
    // The watcher is up before the helper starts, so the helper's toolkit finds it from the
    // beginning.
    QDBusConnection bus = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("watcher"));
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    TZORScratchFolder runtime;
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(ZOR_TEST_BINDIR "/zor_sys_instance_helper"),
                 {"TfrmZORVigilMain", "0", "sni"});
    auto line = [&helper] {
        // Reads in short waits of 50 ms, so WaitFor() gets control back between them. If no line
        // comes, the result is an empty string.
        WaitFor([&] { return helper.canReadLine() || (helper.waitForReadyRead(50) && helper.canReadLine()); });
        return QString::fromUtf8(helper.readLine()).trimmed();
    };
    EXPECT_EQ(line(), QStringLiteral("INIT 0"));
    // "INIT 0" does not yet mean that the item has reached the watcher, so the registration is
    // waited for on its own.
    ASSERT_TRUE(WaitFor([&] { return !watcher.Item().isEmpty(); })) << "item never registered";

    // Plays the desktop's side: it calls the registered item over the watcher's connection and
    // blocks for up to 5 s. A failure comes back as an error message, so callers check the type.
    auto call = [&](const QString& Interface, const QString& Member, const QList<QVariant>& Args) {
        QDBusMessage m = QDBusMessage::createMethodCall(watcher.Item(), QStringLiteral("/StatusNotifierItem"),
                                                        Interface, Member);
        m.setArguments(Args);
        return bus.call(m, QDBus::Block, 5000);
    };
    // The host's menu comes from the exported one.
    const QDBusMessage menu = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                   {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
    ASSERT_EQ(menu.type(), QDBusMessage::ReplyMessage) << menu.errorMessage().toStdString();
    // The path is packed twice, as an object path inside a variant. value(0) gives an invalid
    // value instead of failing when the reply has no argument.
    const QDBusObjectPath menuPath =
        qvariant_cast<QDBusObjectPath>(qvariant_cast<QDBusVariant>(menu.arguments().value(0)).variant());
    EXPECT_FALSE(menuPath.path().isEmpty());
    // An item without a menu can answer with this placeholder path, so a path that is not empty
    // proves nothing alone.
    EXPECT_NE(menuPath.path(), QStringLiteral("/NO_DBUSMENU"));

    // The primary click ("activate") restores the window: there is no double-click here.
    const QDBusMessage activate = call(QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"),
                                       {0, 0});
    EXPECT_EQ(activate.type(), QDBusMessage::ReplyMessage) << activate.errorMessage().toStdString();
    // 32869 is 0x8065, the same number as kTrayCommandMsg above.
    EXPECT_EQ(line(), QStringLiteral("MSG 32869 1003 0"));
    // One Activate must post one message; a second would make the count 2.
    helper.write("count\n");
    EXPECT_EQ(line(), QStringLiteral("COUNT 1"));
    helper.write("quit\n");
    EXPECT_TRUE(helper.waitForFinished(10000));

    // Taken down in the reverse order of the set-up and before the watcher object goes out of
    // scope, since the connection refers to it.
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
}

} // namespace

// The order of the steps matters: the environment and the desktop must be ready before
// QApplication, which picks its display when it is constructed. On return the locals go in
// reverse, so the application ends before the desktop and the runtime folder it uses.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TZORScratchFolder runtime; // private runtime folder for the toolkit and the bus
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    TZORDesktopSession desktop;
    std::string error;
    // Without a desktop no test could run, so the program ends with an error instead of skipping
    // them.
    if (!desktop.Start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Desktop = &desktop;
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
