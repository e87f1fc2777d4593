// The program's icon in the desktop's system tray (QSystemTrayIcon: StatusNotifierItem or
// XEmbed, whichever the desktop offers). Menu "Abrir" / "Sair" and the left double-click
// are forwarded to the owner window as its command message, by posting through the
// registry of live windows, and only while that window exists. Qt adds the icon again by
// itself when the tray host restarts, with the last picture and tip.
// On an XEmbed tray the module pops the menu up itself (so none appears once the owner is
// gone) and a left double-click restores. A StatusNotifierItem host draws the menu itself
// from the exported one and knows no double-click: its "activate" (the primary click)
// stands for it.
// Lives on the thread of the application object, which must be a QApplication.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <array>
#include <cstdint>

#include "uZORContracts.h"
#include "uZORTrayCommands.h"

class QMenu;

inline constexpr int TRAY_TIP_MAX_CHARS = 127;
inline constexpr int TRAY_TITLE_MAX_CHARS = 63;
inline constexpr int TRAY_TEXT_MAX_CHARS = 255;
inline constexpr int TRAY_BALLOON_MS = 5000;

// Text cut to MaxChars UTF-16 units, never leaving half of a surrogate pair behind.
QString CutTrayText(const QString& Text, int MaxChars);

class TTrayIcon {
public:
    TTrayIcon() = default;
    ~TTrayIcon();
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    static bool IsTrayAvailable();

    // Shows the icon in state 0 with Tip (already cut), or refreshes it when shown.
    void Show(ZORWindowHandle Owner, uint32_t CommandMsg, const QString& Tip);
    void SetPicture(int32_t State, const QString& Tip);
    // Kind 2 warning, 3 error, anything else information.
    void ShowBalloon(const QString& Title, const QString& Text, int32_t Kind);
    // Removes the icon and frees the menu and pictures.
    void Remove();
    bool IsShown() const { return FIcon != nullptr; }

private:
    const QIcon& Picture(int32_t State);
    void PostCommand(uintptr_t Command) const;

    // A child of the application object, so it goes away with it; QPointer notices that.
    QPointer<QSystemTrayIcon> FIcon;
    QMenu* FMenu = nullptr;
    std::array<QIcon, 3>* FPictures = nullptr; // drawn on first use
    bool FStatusNotifier = false;
    ZORWindowHandle FOwner = 0;
    uint32_t FCommandMsg = 0;
};
