// Window messages between threads and libraries of one process: a message is a QEvent
// carrying a number and two parameters, posted to a window named by a handle. Handles come
// from one registry of live windows in the process, so posting to a window that is gone is
// a safe no-op. The registry lives in libzorwindows.so, which the main program and the
// modules that post to its window link, so every library of the process sees one registry.
#pragma once

#include <QEvent>
#include <cstdint>
#include <string_view>

#include "uZORContracts.h"

#define ZOR_WINDOWS_API __attribute__((visibility("default")))

class QObject;

// The event a window receives for every posted message (same type number in every library).
class ZOR_WINDOWS_API TZORWindowMessageEvent : public QEvent {
public:
    TZORWindowMessageEvent(uint32_t Msg, uintptr_t WParam, intptr_t LParam);
    ~TZORWindowMessageEvent() override;

    static QEvent::Type EventType();

    uint32_t Msg() const { return FMsg; }
    uintptr_t WParam() const { return FWParam; }
    intptr_t LParam() const { return FLParam; }

private:
    uint32_t FMsg;
    uintptr_t FWParam;
    intptr_t FLParam;
};

// Registers Window (a QObject living on the main thread) and returns its handle, never 0.
// Handles are not reused, so a stale handle never reaches a newer window.
ZOR_WINDOWS_API ZORWindowHandle ZORRegisterWindow(QObject* Window);
// Forgets the handle; the window calls it before it is destroyed. Unknown handles are ignored.
ZOR_WINDOWS_API void ZORUnregisterWindow(ZORWindowHandle Handle);
ZOR_WINDOWS_API bool ZORIsWindow(ZORWindowHandle Handle);
// Posts the message from any thread; false (nothing posted) when the window is gone.
ZOR_WINDOWS_API bool ZORPostWindowMessage(ZORWindowHandle Handle, uint32_t Msg, uintptr_t WParam,
                                          intptr_t LParam);

// The number of a registered message name: in $C000..$FFFF, derived from the name
// (ASCII letters compared without case), the same in every process.
inline constexpr uint32_t ZOR_REGISTERED_MSG_FIRST = 0xC000;
inline constexpr uint32_t ZOR_REGISTERED_MSG_LAST = 0xFFFF;
ZOR_WINDOWS_API uint32_t ZORRegisterWindowMessage(std::u16string_view Name);

// Registers a window for its lifetime; a member of the window, declared last so that it
// unregisters before the rest of the window goes away.
class ZOR_WINDOWS_API TZORWindowRegistration {
public:
    explicit TZORWindowRegistration(QObject* Window) : FHandle(ZORRegisterWindow(Window)) {}
    ~TZORWindowRegistration() { ZORUnregisterWindow(FHandle); }
    TZORWindowRegistration(const TZORWindowRegistration&) = delete;
    TZORWindowRegistration& operator=(const TZORWindowRegistration&) = delete;

    ZORWindowHandle Handle() const { return FHandle; }

private:
    ZORWindowHandle FHandle;
};
