// "A window of class C can be found by another process and sent a message": the window
// listens on a local socket named after its class in the per-user runtime folder; the other
// process connects and writes the message number (4 bytes, little-endian); the window's side
// posts it to the window as a window message with both parameters 0. Both ends are here, so
// the wire format lives in one place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "uZORWindowMessages.h"

class QLocalServer;

// Listening side: lives on the main thread and needs its event loop. Only registered
// message numbers ($C000..$FFFF) are passed on, so another process can never inject the
// program's private messages (some of which carry pointers), and only peers of our own user
// are heard.
class ZOR_WINDOWS_API TZORFindableWindow {
public:
    TZORFindableWindow(std::u16string_view WindowClassName, ZORWindowHandle Window);
    ~TZORFindableWindow();
    TZORFindableWindow(const TZORFindableWindow&) = delete;
    TZORFindableWindow& operator=(const TZORFindableWindow&) = delete;

    // Starts listening. A socket left by a dead process is replaced; a live listener of the
    // same class is left alone (false). On failure ErrorText says why, in Portuguese.
    bool Listen(std::string& ErrorText);
    bool IsListening() const;

private:
    std::u16string FClassName;
    ZORWindowHandle FWindow;
    QLocalServer* FServer = nullptr;
};

// Sending side, plain POSIX (no application object needed). True when a window of that
// class was listening and took the message; false when none was found. Never blocks for
// long: a listener that does not accept at once counts as not found.
ZOR_WINDOWS_API bool ZORPostToWindowClass(std::u16string_view WindowClassName, uint32_t Msg);
