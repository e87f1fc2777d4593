// Tray icon, its menu and the forwarding of user actions to the owner window.
#include "uTrayIcon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "uTrayPictures.h"
#include "uZORWindowMessages.h"

QString CutTrayText(const QString& Text, int MaxChars)
{
    if (Text.size() <= MaxChars)
        return Text;
    QString cut = Text.left(MaxChars);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

namespace {

// Qt's own choice between the two protocols: a StatusNotifierItem when a watcher runs on the
// session bus when the first tray icon is made, XEmbed otherwise; decided once per process,
// as Qt does.
bool UsesStatusNotifier()
{
    static const bool uses = [] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.isConnected() && bus.interface() &&
               bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }();
    return uses;
}

} // namespace

TTrayIcon::~TTrayIcon()
{
    Remove();
}

bool TTrayIcon::IsTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

const QIcon& TTrayIcon::Picture(int32_t State)
{
    if (!FPictures) {
        FPictures = new std::array<QIcon, 3>();
        for (int32_t s = 0; s < 3; ++s)
            (*FPictures)[static_cast<size_t>(s)] = QIcon(QPixmap::fromImage(DrawTrayPicture(s)));
    }
    const bool known = State == ZOR_TRAY_STATE_RECORDING || State == ZOR_TRAY_STATE_ALERT;
    return (*FPictures)[static_cast<size_t>(known ? State : ZOR_TRAY_STATE_STOPPED)];
}

void TTrayIcon::PostCommand(uintptr_t Command) const
{
    // A no-op once the owner window is gone.
    ZORPostWindowMessage(FOwner, FCommandMsg, Command, 0);
}

void TTrayIcon::Show(ZORWindowHandle Owner, uint32_t CommandMsg, const QString& Tip)
{
    FOwner = Owner;
    FCommandMsg = CommandMsg;
    if (!FIcon) {
        FMenu = new QMenu();
        QObject::connect(FMenu->addAction(QStringLiteral("Abrir")), &QAction::triggered, FMenu,
                         [this] { PostCommand(TRAY_COMMAND_OPEN); });
        FMenu->addSeparator();
        QObject::connect(FMenu->addAction(QStringLiteral("Sair")), &QAction::triggered, FMenu,
                         [this] { PostCommand(TRAY_COMMAND_EXIT); });
        FIcon = new QSystemTrayIcon(QCoreApplication::instance());
        FIcon->setObjectName(QStringLiteral("ZORSystemTrayIcon"));
        FStatusNotifier = UsesStatusNotifier();
        if (FStatusNotifier)
            FIcon->setContextMenu(FMenu);
        QObject::connect(FIcon, &QSystemTrayIcon::activated, FIcon,
                         [this](QSystemTrayIcon::ActivationReason Reason) {
                             if (!ZORIsWindow(FOwner))
                                 return;
                             if (Reason == QSystemTrayIcon::Context && !FStatusNotifier)
                                 FMenu->popup(QCursor::pos());
                             else if (Reason == QSystemTrayIcon::DoubleClick ||
                                      (Reason == QSystemTrayIcon::Trigger && FStatusNotifier))
                                 PostCommand(TRAY_COMMAND_DOUBLE_CLICK);
                         });
    }
    FIcon->setIcon(Picture(0));
    FIcon->setToolTip(Tip);
    FIcon->show();
}

void TTrayIcon::SetPicture(int32_t State, const QString& Tip)
{
    if (!FIcon)
        return;
    FIcon->setIcon(Picture(State));
    FIcon->setToolTip(Tip);
}

void TTrayIcon::ShowBalloon(const QString& Title, const QString& Text, int32_t Kind)
{
    if (!FIcon)
        return;
    const QSystemTrayIcon::MessageIcon icon = Kind == ZOR_NOTIFY_ICON_WARNING ? QSystemTrayIcon::Warning
                                              : Kind == ZOR_NOTIFY_ICON_ERROR ? QSystemTrayIcon::Critical
                                                          : QSystemTrayIcon::Information;
    FIcon->showMessage(Title, Text, icon, TRAY_BALLOON_MS);
}

void TTrayIcon::Remove()
{
    if (!FIcon && !FMenu)
        return;
    if (QCoreApplication::instance()) {
        if (FIcon)
            FIcon->hide();
        delete FIcon.data();
        delete FMenu;
        delete FPictures;
    }
    // Without the application object (process exit) the Qt objects are left to the exit:
    // deleting them would reach into a platform layer that is already gone.
    FIcon = nullptr;
    FMenu = nullptr;
    FPictures = nullptr;
    FOwner = 0;
    FCommandMsg = 0;
}
