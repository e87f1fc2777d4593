// Notifications without a tray: the desktop's notification service (freedesktop
// org.freedesktop.Notifications on the session bus), so that a station whose desktop has no
// system tray still sees the warnings.
#pragma once

#include <QString>
#include <cstdint>

// Kind 2 warning, 3 error, anything else information; silent, shown for 5 s. Returns false
// when no notification service runs on the session bus. Does not wait for the service's answer.
bool SendDesktopNotification(const QString& Title, const QString& Text, int32_t Kind);
