// The controller as the program runs it, without a window: the real modules of the built
// program folder, a private sound server, a scratch program folder (configuracao.ini,
// historico.txt, Gravacoes/) and a registered object that hands every posted message to the
// session's router, as the window and the service do. Boxes are pre-answered; the tray's state and
// balloons are recorded in place of the system module's (there is no tray host here).
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "PulseFixture.h"
#include "uMp3Decode.h"
#include "uAppSession.h"
#include "uController.h"
#include "uRecordingView.h"
#include "uScriptedDialogs.h"
#include "uZORWindowMessages.h"

struct TNotification {
    std::string Title, Text;
    int32_t Icon;
    bool operator==(const TNotification&) const = default;
};

struct TTrayUpdate {
    int32_t State;
    std::string Tip;
    bool operator==(const TTrayUpdate&) const = default;
};

// For readable test failures.
std::ostream& operator<<(std::ostream& Out, const TNotification& N);
std::ostream& operator<<(std::ostream& Out, const TTrayUpdate& T);

// Stands for the main window: receives the posted messages.
class TMessageSink : public QObject {
public:
    TZORAppSession* Session = nullptr;
    std::vector<uint32_t> Unhandled; // messages the session's router declined
    bool event(QEvent* Event) override;
    TZORWindowRegistration Registration{this};
};

// No button to enable and no window to close.
class TNoUpdateView : public IZORUpdateView {
public:
    void SetCheckUpdatesEnabled(bool) override {}
    void CloseMainWindow() override {}
};

class TControllerHarness {
public:
    explicit TControllerHarness(const TPulseFixture::TOptions& Options = {});
    ~TControllerHarness();
    TControllerHarness(const TControllerHarness&) = delete;
    TControllerHarness& operator=(const TControllerHarness&) = delete;

    // What the session is made with (set before Start).
    TZORSessionOptions SessionOptions;
    // Starts the sound server, makes the program folder, loads the modules and makes the
    // session.
    bool Start(std::string& Error);
    // configuracao.ini as the program will read it (before Initialize).
    void WriteIni(const std::string& Text);
    // The controller's start-up sequence (not the session's tail: no timers, no update check).
    void Initialize(bool StartedByWindows = false);
    // Start, the configuration file when Ini is not empty, then Initialize.
    bool StartInitialized(std::string& Error, const std::string& Ini = {});

    TZORController& C() { return FSession->Controller(); }
    TZORAppSession& Session() { return *FSession; }
    TZORPcmRouter& Router() { return FRouter; }
    TZORModules& Modules() { return FModules; }
    const std::string& Dir() const { return FDir; }
    // AppDir/Gravacoes/RECn, the default folder of recorder n.
    std::string RecFolder(int N) const;

    // The messages of historico.txt, without their time stamps, in order.
    std::vector<std::string> History() const;
    bool HasHistory(const std::string& Line) const;
    // Lines that begin with Prefix.
    std::vector<std::string> HistoryStarting(const std::string& Prefix) const;
    // Runs the event loop until Done() or the time-out.
    bool WaitFor(const std::function<bool()>& Done, int TimeoutMs = 15000);
    bool WaitForHistory(const std::string& Line, int TimeoutMs = 15000);
    // Lets queued messages be handled for about Ms (for "nothing more happens").
    void Pump(int Ms);

    static std::vector<TNotification> Notifications;
    static std::vector<TTrayUpdate> TrayUpdates;

private:
    const bool FAppReady; // a QCoreApplication exists before anything posts
public:
    TPulseFixture Pulse;
    TScriptedDialogs Dialogs;
    TRecordingView View;

private:
    std::string FDir;
    std::string FOldConfigHome;
    bool FHadConfigHome = false;
    TZORPcmRouter FRouter; // outlives the modules, whose capture thread may still call it
    TZORModules FModules;
    TMessageSink FSink;
    TNoUpdateView FUpdateView;
    std::unique_ptr<TZORAppSession> FSession;
};
