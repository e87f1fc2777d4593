// Window messages between threads and libraries of one process: a message is a QEvent
// carrying a number and two parameters, posted to a window named by a handle. Handles come
// from one registry of live windows in the process, so posting to a window that is gone is
// a safe no-op. The registry lives in libzorwindows.so, which the main program and the
// modules that post to its window link, so every library of the process sees one registry.
#pragma once

#include <QEvent>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <typeinfo>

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

// A message that owns a heap record (a copied text, a worker's result). The event frees it
// whatever becomes of the message: after the handler ran, when the window is destroyed
// before the message was handled, or at once when the window is gone at posting time. The
// handler only borrows it, so no path can leak or free it twice. The record's type and its
// destructor are code of the posting library, which must outlive its pending messages.
class ZOR_WINDOWS_API TZORWindowPayloadEvent : public TZORWindowMessageEvent {
public:
    template <class T>
    TZORWindowPayloadEvent(uint32_t Msg, uintptr_t WParam, std::unique_ptr<T> Payload)
        : TZORWindowMessageEvent(Msg, WParam, 0), FPayload(Payload.release()),
          FDelete([](void* P) { delete static_cast<T*>(P); }), FType(&typeid(T))
    {
        static_assert(!std::is_array_v<T>, "a record, not an array");
    }
    ~TZORWindowPayloadEvent() override;
    TZORWindowPayloadEvent(const TZORWindowPayloadEvent&) = delete;
    TZORWindowPayloadEvent& operator=(const TZORWindowPayloadEvent&) = delete;

    // The record when it is a T, else null; the event keeps it.
    template <class T>
    T* Payload() const
    {
        return *FType == typeid(T) ? static_cast<T*>(FPayload) : nullptr;
    }

private:
    void* FPayload;
    void (*FDelete)(void*);
    const std::type_info* FType;
};

// The record of type T that a received message carries; null for a plain message, a
// message without a record or a record of another type.
template <class T>
T* ZORWindowMessagePayload(const QEvent* Event)
{
    const auto* e = dynamic_cast<const TZORWindowPayloadEvent*>(Event);
    return e ? e->Payload<T>() : nullptr;
}

// Registers Window (a QObject living on the main thread) and returns its handle, never 0.
// Handles are not reused, so a stale handle never reaches a newer window.
ZOR_WINDOWS_API ZORWindowHandle ZORRegisterWindow(QObject* Window);
// Forgets the handle; the window calls it before it is destroyed. Unknown handles are ignored.
ZOR_WINDOWS_API void ZORUnregisterWindow(ZORWindowHandle Handle);
ZOR_WINDOWS_API bool ZORIsWindow(ZORWindowHandle Handle);
// Posts the message from any thread; false (nothing posted) when the window is gone.
ZOR_WINDOWS_API bool ZORPostWindowMessage(ZORWindowHandle Handle, uint32_t Msg, uintptr_t WParam,
                                          intptr_t LParam);
// Posts a message event the caller made, from any thread; false when the window is gone,
// and the event (with whatever it owns) is freed at once.
ZOR_WINDOWS_API bool ZORPostWindowEvent(ZORWindowHandle Handle,
                                        std::unique_ptr<TZORWindowMessageEvent> Event);
// Posts Msg with WParam, carrying Payload (lParam is 0); false when the window is gone, and
// Payload is freed at once. The handler reads it with ZORWindowMessagePayload<T>.
template <class T>
bool ZORPostWindowPayload(ZORWindowHandle Handle, uint32_t Msg, std::unique_ptr<T> Payload,
                          uintptr_t WParam = 0)
{
    return ZORPostWindowEvent(
        Handle, std::make_unique<TZORWindowPayloadEvent>(Msg, WParam, std::move(Payload)));
}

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
