// The main window's private messages (posted, never sent; handled on the main thread) and
// the window class name a second start looks for.
#pragma once

#include <cstdint>

#include "uZORVersion.h" // ZOR_WINDOW_CAPTION

inline constexpr uint32_t WM_APP = 0x8000;
inline constexpr uint32_t WM_ZOR_TRAYCOMMAND = WM_APP + 0x65;     // wParam: tray command
inline constexpr uint32_t WM_ZOR_AUDIOSTATUS = WM_APP + 0x66;     // wParam: event, lParam: code
inline constexpr uint32_t WM_ZOR_RECORDEREVENT = WM_APP + 0x67;   // wParam: slot<<16 | event
inline constexpr uint32_t WM_ZOR_DETECTOREVENT = WM_APP + 0x68;   // wParam: event
inline constexpr uint32_t WM_ZOR_UPDATECHECKDONE = WM_APP + 0x69; // payload: check result
inline constexpr uint32_t WM_ZOR_DOWNLOADDONE = WM_APP + 0x6A;    // payload: download result
inline constexpr uint32_t WM_ZOR_TABLOCKED = WM_APP + 0x6B;       // the window to itself
inline constexpr uint32_t WM_ZOR_RETENTIONDONE = WM_APP + 0x6C;   // payload: retention lines
inline constexpr uint32_t WM_ZOR_ARCHIVEEVENT = WM_APP + 0x6D;    // payload: an archive worker's notice
inline constexpr uint32_t WM_ZOR_LOUDNESSEVENT = WM_APP + 0x6E;   // wParam: slot<<16 | event, payload
inline constexpr uint32_t WM_ZOR_DISKSPACE = WM_APP + 0x6F;       // payload: the recorders' folders looked at

inline constexpr char16_t ZOR_MAIN_WINDOW_CLASS[] = u"TfrmZORVigilMain";
inline constexpr char16_t ZOR_SINGLE_INSTANCE_MUTEX[] = u"Local\\ZORVigil_SingleInstance_Mutex";
inline constexpr char16_t ZOR_RESTORE_MESSAGE_NAME[] = u"ZOR_VIGIL_RESTORE_INSTANCE_MSG";
inline constexpr char ZOR_APP_CAPTION[] = "ZOR Ravelo";
