// The registry of live windows and the message event type.
#include "uZORWindowMessages.h"

#include <QCoreApplication>
#include <QObject>
#include <mutex>
#include <unordered_map>

namespace {

struct TWindowRegistry {
    std::mutex Lock;
    std::unordered_map<ZORWindowHandle, QObject*> Windows;
    ZORWindowHandle NextHandle = 0x1000;
};

// Never freed: other threads may still post while the process exits.
TWindowRegistry& Registry()
{
    static TWindowRegistry* registry = new TWindowRegistry();
    return *registry;
}

} // namespace

TZORWindowMessageEvent::TZORWindowMessageEvent(uint32_t Msg, uintptr_t WParam, intptr_t LParam)
    : QEvent(EventType()), FMsg(Msg), FWParam(WParam), FLParam(LParam)
{
}

TZORWindowMessageEvent::~TZORWindowMessageEvent() = default;

TZORWindowPayloadEvent::~TZORWindowPayloadEvent()
{
    if (FPayload)
        FDelete(FPayload);
}

QEvent::Type TZORWindowMessageEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

ZORWindowHandle ZORRegisterWindow(QObject* Window)
{
    TWindowRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    const ZORWindowHandle handle = r.NextHandle++;
    r.Windows[handle] = Window;
    return handle;
}

void ZORUnregisterWindow(ZORWindowHandle Handle)
{
    TWindowRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    r.Windows.erase(Handle);
}

bool ZORIsWindow(ZORWindowHandle Handle)
{
    TWindowRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    return r.Windows.count(Handle) != 0;
}

bool ZORPostWindowMessage(ZORWindowHandle Handle, uint32_t Msg, uintptr_t WParam, intptr_t LParam)
{
    return ZORPostWindowEvent(Handle, std::make_unique<TZORWindowMessageEvent>(Msg, WParam, LParam));
}

bool ZORPostWindowEvent(ZORWindowHandle Handle, std::unique_ptr<TZORWindowMessageEvent> Event)
{
    TWindowRegistry& r = Registry();
    // Posting under the lock: the window cannot finish unregistering (and so cannot be
    // destroyed) between the look-up and the post; Qt deletes the events still queued for an
    // object when the object is deleted, and each event after it was handled.
    std::lock_guard<std::mutex> lock(r.Lock);
    const auto it = r.Windows.find(Handle);
    if (it == r.Windows.end() || !Event)
        return false;
    QCoreApplication::postEvent(it->second, Event.release());
    return true;
}

uint32_t ZORRegisterWindowMessage(std::u16string_view Name)
{
    // FNV-1a over the UTF-16 units, ASCII letters folded to upper case.
    uint32_t hash = 2166136261u;
    for (char16_t c : Name) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        hash = (hash ^ (c & 0xFFu)) * 16777619u;
        hash = (hash ^ (c >> 8)) * 16777619u;
    }
    const uint32_t span = ZOR_REGISTERED_MSG_LAST - ZOR_REGISTERED_MSG_FIRST + 1;
    return ZOR_REGISTERED_MSG_FIRST + hash % span;
}
