// freedesktop notification call.
#include "uDesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "uTrayIcon.h"

namespace {
// Sends one notification over the session bus to the desktop's notification service. It first
// checks that the bus is connected and the service registered, then maps Kind to an icon and an
// urgency and queues the Notify call without waiting for a reply. The same string serves as
// service name and interface name.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
}

bool SendDesktopNotification(const QString& Title, const QString& Text, int32_t Kind)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService))
        return false;
    const QString icon = Kind == ZOR_NOTIFY_ICON_WARNING ? QStringLiteral("dialog-warning")
                         : Kind == ZOR_NOTIFY_ICON_ERROR ? QStringLiteral("dialog-error")
                                     : QStringLiteral("dialog-information");
    const uchar urgency = Kind == ZOR_NOTIFY_ICON_ERROR ? 2 : 1;
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgency));
    hints.insert(QStringLiteral("suppress-sound"), true);
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, QStringLiteral("/org/freedesktop/Notifications"), kService, QStringLiteral("Notify"));
    call << QStringLiteral("ZOR Ravelo") << uint(0) << icon << Title << Text << QStringList()
         << hints << int(TRAY_BALLOON_MS);
    // Fire and forget: a slow service must not hold up the main thread.
    return bus.send(call);
}
