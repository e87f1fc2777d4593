// The commands the tray icon posts to its owner window (as the window's tray message,
// wParam = command). Known to both the system module and the main program.
#pragma once

#include <cstdint>

inline constexpr uintptr_t TRAY_COMMAND_OPEN = 1001;         // menu "Abrir"
inline constexpr uintptr_t TRAY_COMMAND_EXIT = 1002;         // menu "Sair"
inline constexpr uintptr_t TRAY_COMMAND_DOUBLE_CLICK = 1003; // double-click / activate
