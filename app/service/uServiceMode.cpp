// The service mode; see uServiceMode.h.
#include "uServiceMode.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <thread>

#include "uAppSession.h"
#include "uAppWindowMessages.h"
#include "uServiceJournal.h"
#include "uServiceMarker.h"
#include "uSessionEnd.h"
#include "uZORFindableWindow.h"
#include "uZORStrings.h"
#include "uZORWindowMessages.h"

namespace {

constexpr char kNoNotifications[] =
    "Notificações da área de trabalho desativadas no modo serviço: o módulo do sistema só as mostra com a "
    "bandeja da janela. Os avisos ficam no histórico e neste diário.";

// Where the session's messages arrive: the service's stand-in for the main window, registered
// like one so that module threads can post to it.
class TZORServiceHost : public QObject {
public:
    std::function<void(const TZORWindowMessageEvent&)> OnMessage;

    bool event(QEvent* Event) override
    {
        if (Event->type() != TZORWindowMessageEvent::EventType())
            return QObject::event(Event);
        if (OnMessage)
            OnMessage(*static_cast<TZORWindowMessageEvent*>(Event));
        return true;
    }
};

// Whether moving from Old to New needs the recordings restarted: another device or input,
// or a recorder switched, moved, cut or encoded otherwise. Retention and detector do not.
bool NeedsRestart(const TZORAppConfig& Old, const TZORAppConfig& New)
{
    if (!SameTextAscii(Old.AudioDeviceName, New.AudioDeviceName) ||
        !SameTextAscii(Old.AudioInputName, New.AudioInputName) ||
        Old.AudioDeviceFallbackIndex != New.AudioDeviceFallbackIndex ||
        Old.AudioInputFallbackIndex != New.AudioInputFallbackIndex)
        return true;
    for (size_t i = 0; i < Old.Slots.size(); ++i) {
        const TRecorderSlotCfg& a = Old.Slots[i];
        const TRecorderSlotCfg& b = New.Slots[i];
        if (a.Enabled != b.Enabled || a.SplitMinutes != b.SplitMinutes || a.BitrateKbps != b.BitrateKbps ||
            !IsSameFolder(a.OutputFolder, b.OutputFolder))
            return true;
    }
    return false;
}

TZORSessionOptions ServiceOptions()
{
    TZORSessionOptions options;
    options.RecordAlways = true;
    return options;
}

class TZORService {
public:
    TZORService(const TZORAppPaths& Paths, TZORModules& Modules, TZORPcmRouter& Router)
        : FDialogs([this](const std::string& Line) { Controller().LogHistory(Line); }),
          FRegistration(&FHost),
          FSession(Modules, Router, FDialogs, FView, FView, Paths, FHost, FRegistration.Handle(),
                   ServiceOptions()),
          FFindable(ZOR_MAIN_WINDOW_CLASS, FRegistration.Handle())
    {
        Controller().SetHistoryMirror(
            [](const std::string& Line) { WriteJournal(JournalPriorityOfHistoryLine(Line), Line); });
        Controller().SetNoticeWriter([](const std::string& Text) { WriteJournal(kJournalWarning, Text); });
        // Everything the service answers is the session's; a window's restore request is
        // nothing to a service (a refused window sends its own line when it cannot write it).
        FHost.OnMessage = [this](const TZORWindowMessageEvent& Message) { FSession.Dispatch(Message); };
        // The recordings stopped by themselves (the device came back but could not be started
        // again): a service nobody watches ends, so that the unit starts it anew.
        FSession.AddModuleEventObserver([this](const TZORModuleEvent&) { EndWhenNothingRecords(); });
        // The same once the wait for the sound server ended in a start that failed.
        FSession.AddPeriodicTask("service-records", std::chrono::seconds(1), std::chrono::seconds(1),
                                 [this] { EndWhenNothingRecords(); });
    }

    void EndWhenNothingRecords()
    {
        if (Controller().ShutdownConfirmed() || Controller().IsBusy() || Controller().WaitingForDevice())
            return;
        Controller().SetShutdownConfirmed();
        QCoreApplication::exit(CannotRecord());
    }

    // The start-up sequence and the start of the recordings; the exit code when the service
    // cannot record, else -1 and the event loop may run.
    int Start()
    {
        WriteJournal(kJournalNotice, kNoNotifications);
        std::string e;
        // Found by a second start like a window, so that the refusal lands in this history.
        if (!FFindable.Listen(e))
            WriteJournal(kJournalWarning, "Um segundo início não poderá ser registrado no histórico: " + e);
        return FSession.Start(0, false) ? -1 : CannotRecord();
    }

    // SIGTERM or SIGINT: the recordings are finished and the program ends with exit 0. The
    // recorders' last "arquivo finalizado" lines are posted; they go in before the end.
    void Stop()
    {
        FSession.EndSession(kServiceStoppedLine);
        QCoreApplication::exit(kServiceExitOk);
    }

    // SIGHUP: configuracao.ini again, checked like a start and applied like a settings save.
    void Reload()
    {
        if (Controller().ShutdownConfirmed())
            return;
        TZORAppConfig next;
        std::string e;
        if (!LoadAppConfig(Controller().Paths().IniPath, Controller().Paths().AppDir, next, e))
            return Refuse(e);
        const std::vector<std::string> problems = Controller().SettingsProblems(next);
        if (!problems.empty())
            return Refuse(problems.front());

        const TZORAppConfig old = Controller().Config();
        if (NeedsRestart(old, next)) {
            if (Controller().IsBusy())
                Controller().StopRecording(ZOR_STOP_REASON_USER);
            Controller().SetConfig(next);
            Controller().LogHistory("Configuração recarregada (gravações reiniciadas).");
            Controller().StartRecording();
            if (!Controller().RecordingActive()) {
                const int code = CannotRecord();
                Controller().SetShutdownConfirmed();
                QCoreApplication::exit(code);
                return;
            }
        } else if (!Controller().ApplyNewSettings(old, next, e)) {
            Controller().LogHistory("Falha ao aplicar configuração recarregada: " + e);
        } else {
            Controller().LogHistory("Configuração recarregada.");
        }
        FSession.RunRetentionCleanup();
    }

private:
    TZORController& Controller() { return FSession.Controller(); }

    void Refuse(const std::string& Reason)
    {
        Controller().LogHistory("Falha ao recarregar configuração (a anterior continua em uso): " + Reason);
    }

    // Says why nothing records and picks the exit code: the settings or the installation
    // (not restarted: a restart would fail the same way) or the device for now (restarted).
    int CannotRecord()
    {
        if (!Controller().SettingsProblems(Controller().Config()).empty() || Controller().SettingsRefused()) {
            Controller().LogHistory("Serviço encerrado: a configuração não permite gravar (código 78). " +
                                    std::string("Corrija configuracao.ini e inicie o serviço de novo."));
            return kServiceExitConfig;
        }
        Controller().LogHistory(
            "Serviço encerrado: o dispositivo de áudio não pôde gravar agora (código 69); "
            "o serviço será iniciado de novo.");
        return kServiceExitUnavailable;
    }

    TZORServiceView FView;
    TZORServiceDialogs FDialogs;
    TZORServiceHost FHost;
    TZORWindowRegistration FRegistration; // after the host, before the session that posts to it
    TZORAppSession FSession;
    TZORFindableWindow FFindable;
};

} // namespace

void ReportOtherInstance(TZORModules& Modules, const std::string& HistoryPath, const std::string& Text,
                         uint32_t RefusedMsg)
{
    WriteJournal(kJournalError, Text);
    // Free at once for the copy that runs, which may be opening it this very moment.
    if (Modules.CanUseHistoryModule() && Modules.HistInit(Utf8ToUtf16(HistoryPath).c_str()) == 0) {
        Modules.HistLog(Utf8ToUtf16(Text).c_str());
        Modules.HistShutdown();
        return;
    }
    // The copy that runs holds the history: it writes the line. Started at the same moment,
    // it may not listen yet; it does before it opens its history, so it soon will.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (ZORPostToWindowClass(ZOR_MAIN_WINDOW_CLASS, RefusedMsg))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int RunServiceMode(int argc, char** argv, const TZORAppPaths& Paths, TZORModules& Modules, TZORPcmRouter& Router,
                   const std::function<void()>& UnloadModules)
{
    // The marker first: a window start that finds the lock taken must find it too.
    TZORServiceMarker marker;
    std::string e;
    switch (marker.Hold(e)) {
    case TZORServiceMarker::TResult::HeldElsewhere:
        ReportOtherInstance(Modules, Paths.HistoryPath, OtherInstanceText(true, true),
                            RefusedServiceMessage());
        return kServiceExitOtherInstance;
    case TZORServiceMarker::TResult::Failed:
        WriteJournal(kJournalWarning, "Marcador do serviço indisponível (" + e +
                                          "); uma janela aberta depois não saberá que o serviço grava.");
        break;
    case TZORServiceMarker::TResult::Held:
        break;
    }
    if (Modules.CanUseSystemModule()) {
        ZORBool alreadyRunning = ZOR_FALSE;
        // No message at all: a window running must not come to the front for a service, and
        // the refusal is sent only when this copy cannot write it itself.
        if (Modules.SysAcquireSingleInstance(ZOR_SINGLE_INSTANCE_MUTEX, ZOR_MAIN_WINDOW_CLASS, 0,
                                             &alreadyRunning) == 0 &&
            alreadyRunning) {
            ReportOtherInstance(Modules, Paths.HistoryPath, OtherInstanceText(true, false),
                                RefusedServiceMessage());
            return kServiceExitOtherInstance;
        }
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(ZOR_APP_CAPTION);
    int code = kServiceExitFailure;
    {
        TZORService service(Paths, Modules, Router);
        TZORSessionEnd sessionEnd([&service] { service.Stop(); }, [&service] { service.Reload(); });
        if (!sessionEnd.Installed()) {
            WriteJournal(kJournalError, sessionEnd.ErrorText());
        } else if (ZORSessionEndSignalled()) {
            code = kServiceExitOk; // stopped before it started: nothing to finish
        } else {
            code = service.Start();
            // A stop that came during the start is obeyed, whatever the start found.
            if (code >= 0 && ZORSessionEndSignalled())
                code = kServiceExitOk;
            if (code < 0)
                code = QCoreApplication::exec();
        }
    }
    // The update module may have to stay for a check still inside it, as at the window's end.
    UnloadModules();
    return code;
}
