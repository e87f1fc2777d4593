// The window-less service mode ("ZORVigil --servico"): the same controller and modules as the
// window, under a QCoreApplication (nothing of Qt Widgets is made), for a station that records
// from boot with nobody logged in. It records at once whatever the settings say about the
// automatic start, follows device loss and return, logs the detector's alerts, runs the
// retention cleanup on its timer, checks for a newer version only to log it, re-reads
// configuracao.ini on SIGHUP and stops cleanly on SIGTERM or SIGINT. Status goes to standard
// error in the journal's form (uServiceJournal.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "uController.h"
#include "uModuleLoader.h"
#include "uPcmRouter.h"

// Exit codes (sysexits.h numbers), which the user unit tells apart.
inline constexpr int kServiceExitOk = 0;            // stopped by SIGTERM or SIGINT
inline constexpr int kServiceExitFailure = 1;       // anything else: restarted
inline constexpr int kServiceExitUnavailable = 69;  // the device or sound server cannot record now: restarted
inline constexpr int kServiceExitOtherInstance = 75; // another copy (window or service) runs
inline constexpr int kServiceExitConfig = 78;       // the settings or the installation cannot record: not restarted

// Runs the service on Modules (loaded by the caller, the single-instance lock not yet asked
// for) until it stops; returns the exit code. UnloadModules ends the modules the way the
// program does at exit, while the application object still exists.
int RunServiceMode(int argc, char** argv, const TZORAppPaths& Paths, TZORModules& Modules, TZORPcmRouter& Router,
                   const std::function<void()>& UnloadModules);

// A second start that may not run: Text on standard error (journal form) and as a history
// line, written by this copy when it can open the history, else by the copy that runs, which
// is sent RefusedMsg (RefusedServiceMessage or RefusedWindowMessage) for it.
void ReportOtherInstance(TZORModules& Modules, const std::string& HistoryPath, const std::string& Text,
                         uint32_t RefusedMsg);
