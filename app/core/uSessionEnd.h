// The end of the desktop session: SIGTERM, SIGHUP and SIGINT (logout, shutdown, kill,
// Ctrl+C) and the session manager's commit request all become one call of the program's
// session-end step on the main thread. A signal handler may do almost nothing, so it only
// writes one byte into a pipe; a socket notifier on the read end runs the step from whatever
// event loop the main thread runs at that moment (the message loop, or a modal box's own
// before it). Only the first request runs the step; later ones are read and ignored.
// A window-less run may instead take SIGHUP as "read the settings again" (OnReload).
#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "uZORUniqueFd.h"

class QSocketNotifier;

// From the program's first moment: the three signals are caught for good. While no
// TZORSessionEnd watches (before the first is made, during the clean-up after the last is
// gone) a signal is only noted, so that neither a start nor the clean-up at exit is cut short
// by one; a TZORSessionEnd made later takes a noted end as its first request.
void ZORCatchSessionSignals();
// True once SIGTERM or SIGINT came (or a SIGHUP that ends), watched or not: a start not yet
// under way need not begin.
bool ZORSessionEndSignalled();

class TZORSessionEnd {
public:
    // Creates the pipe, installs the three handlers (SA_RESTART, so a signal landing on a
    // module's thread interrupts none of its calls) and watches the pipe on the calling
    // thread, which must be the thread of the application object. One object at a time;
    // destroy it before the application object.
    // With OnReload, SIGHUP no longer ends the session: it runs OnReload on the main thread,
    // once for every batch of SIGHUPs read together, until the session end was requested.
    explicit TZORSessionEnd(std::function<void()> OnSessionEnd, std::function<void()> OnReload = {});
    // Puts the previous handlers back; a signal after that has its former effect.
    ~TZORSessionEnd();
    TZORSessionEnd(const TZORSessionEnd&) = delete;
    TZORSessionEnd& operator=(const TZORSessionEnd&) = delete;

    // False when the pipe or a handler could not be set up; ErrorText says why (Portuguese).
    bool Installed() const { return FInstalled; }
    const std::string& ErrorText() const { return FErrorText; }

    // The session manager's request (QGuiApplication::commitDataRequest): the same path as a
    // signal, so the step runs from the event loop like every other request.
    void Request();

    // True once the step has run (or is running). A step run in a modal box's loop before
    // the message loop cannot stop a loop that has not started, so the caller checks this
    // before entering it.
    bool Requested() const { return FRequested; }

private:
    void OnReadable();

    std::function<void()> FOnSessionEnd;
    std::function<void()> FOnReload;
    TZORUniqueFd FReadEnd;
    TZORUniqueFd FWriteEnd;
    std::unique_ptr<QSocketNotifier> FNotifier;
    struct sigaction FPrevious[3] = {};
    bool FInstalledSignal[3] = {};
    bool FInstalled = false;
    bool FRequested = false;
    std::string FErrorText;
};
