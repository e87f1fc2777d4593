// The service mode; see uServiceMode.h.
#include "uServiceMode.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <memory>

#include "uAppWindowMessages.h"
#include "uRecorderSlotConfig.h"
#include "uRetentionRun.h"
#include "uServiceJournal.h"
#include "uServiceMarker.h"
#include "uSessionEnd.h"
#include "uSettingsSave.h"
#include "uUpdateFlow.h"
#include "uZORFindableWindow.h"
#include "uZORStrings.h"
#include "uZORWindowMessages.h"

namespace {

// The retention cleanup: one minute after the start, then hourly, as the window does.
constexpr int kRetentionFirstMs = 60 * 1000;
constexpr int kRetentionEveryMs = 60 * 60 * 1000;
// What a second service start sends the running copy, so that the history of the copy that
// records (its file is locked to others) says that a start was refused.
constexpr char16_t kServiceStartMessageName[] = u"ZOR_VIGIL_SERVICE_START_MSG";
// The recorder's reason code for a stop at the end of the session.
constexpr int32_t kStopReasonSession = 2;

constexpr char kNoNotifications[] =
    "Notificações da área de trabalho desativadas no modo serviço: o módulo do sistema só as mostra com a "
    "bandeja da janela. Os avisos ficam no histórico e neste diário.";

// Where the controller's, the retention's and the update flow's messages arrive: the service's
// stand-in for the main window, registered like one so that module threads can post to it.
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

// The settings' own reasons why nothing can be recorded; empty when only the device (or the
// sound server) is missing now, which may change by itself.
std::string ConfigurationProblem(TZORModules& Modules, const TZORAppConfig& Config)
{
    if (!Modules.LoadedOk())
        return Modules.GetErrorSummary();
    std::string e;
    if (!ValidateOutputFolders(Config, e) || !ValidateFolderConflicts(Config, FoldersInUse(Config), e) ||
        !ValidateRetention(Config, e) || !CheckSlotBitrates(Config, e))
        return e;
    return {};
}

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

class TZORService {
public:
    TZORService(const TZORAppPaths& Paths, TZORModules& Modules, TZORPcmRouter& Router)
        : FModules(Modules), FDialogs([this](const std::string& Line) { FController.LogHistory(Line); }),
          FController(Modules, Router, FDialogs, FView, Paths), FRegistration(&FHost),
          FRetention(FRegistration.Handle()), FUpdates(FController, FDialogs, FView, FRegistration.Handle()),
          FFindable(ZOR_MAIN_WINDOW_CLASS, FRegistration.Handle())
    {
        FController.SetHistoryMirror(
            [](const std::string& Line) { WriteJournal(JournalPriorityOfHistoryLine(Line), Line); });
        FHost.OnMessage = [this](const TZORWindowMessageEvent& Message) { Dispatch(Message); };
        MainFormHandle.store(FRegistration.Handle());
    }

    ~TZORService()
    {
        FRetention.Stop();
        FUpdates.Shutdown();
        ZORWindowHandle mine = FRegistration.Handle();
        MainFormHandle.compare_exchange_strong(mine, 0);
    }

    // The start-up sequence and the start of the recordings; the exit code when the service
    // cannot record, else -1 and the event loop may run.
    int Start()
    {
        WriteJournal(kJournalNotice, kNoNotifications);
        FController.InitializeController(FRegistration.Handle(), 0, false);
        std::string e;
        // Found by a second start like a window, so that the refusal lands in this history.
        if (!FFindable.Listen(e))
            WriteJournal(kJournalWarning, "Um segundo início não poderá ser registrado no histórico: " + e);
        // The window starts only when the settings say so; the service always records.
        if (!FController.RecordingActive() && !FController.Config().AutoStartRecording &&
            FController.ValidateStartConditions(e))
            FController.StartRecording();
        if (!FController.RecordingActive())
            return CannotRecord();

        FRetentionTimer.setSingleShot(false);
        QObject::connect(&FRetentionTimer, &QTimer::timeout, [this] {
            FRetentionTimer.setInterval(kRetentionEveryMs);
            FRetention.Start(FController.Config());
        });
        FRetentionTimer.start(kRetentionFirstMs);
        if (FController.Config().UpdateCheckOnStartup)
            FUpdates.StartUpdateCheckAsync(false);
        return -1;
    }

    // SIGTERM or SIGINT: the recordings are finished and the program ends with exit 0.
    void Stop()
    {
        FController.SetShutdownConfirmed();
        FController.StopAudioTest();
        if (FController.IsBusy())
            FController.StopRecording(kStopReasonSession);
        // The recorders' last "arquivo finalizado" lines are posted; they go in before the end.
        QCoreApplication::sendPostedEvents(&FHost, TZORWindowMessageEvent::EventType());
        FController.LogHistory("Software encerrado (serviço parado).");
        QCoreApplication::exit(kServiceExitOk);
    }

    // SIGHUP: configuracao.ini again, applied the way a settings save applies it.
    void Reload()
    {
        if (FController.ShutdownConfirmed())
            return;
        TZORAppConfig next;
        std::string e;
        if (!LoadAppConfig(FController.Paths().IniPath, FController.Paths().AppDir, next, e))
            return Refuse(e);
        const std::string problem = ConfigurationProblem(FModules, next);
        if (!problem.empty())
            return Refuse(problem);

        const TZORAppConfig old = FController.Config();
        if (NeedsRestart(old, next)) {
            const bool wasBusy = FController.IsBusy();
            if (wasBusy)
                FController.StopRecording(0);
            FController.SetConfig(next);
            FController.LogHistory("Configuração recarregada (gravações reiniciadas).");
            FController.StartRecording();
            if (!FController.RecordingActive()) {
                const int code = CannotRecord();
                FController.SetShutdownConfirmed();
                QCoreApplication::exit(code);
                return;
            }
        } else {
            FController.SetConfig(next);
            if (!FController.ApplyConfigToModules(FController.Config(), e)) {
                FController.LogHistory("Falha ao aplicar configuração recarregada: " + e);
            } else {
                if (old.DetectorEnabled && !next.DetectorEnabled)
                    FController.DetectorDisabledBySave();
                FController.LogHistory("Configuração recarregada.");
            }
        }
        FRetention.Start(FController.Config());
    }

private:
    void Refuse(const std::string& Reason)
    {
        FController.LogHistory("Falha ao recarregar configuração (a anterior continua em uso): " + Reason);
    }

    // Says why nothing records and picks the exit code: the settings or the installation
    // (not restarted: a restart would fail the same way) or the device for now (restarted).
    int CannotRecord()
    {
        const std::string problem = ConfigurationProblem(FModules, FController.Config());
        if (!problem.empty()) {
            FController.LogHistory("Serviço encerrado: a configuração não permite gravar (código 78). " +
                                   std::string("Corrija configuracao.ini e inicie o serviço de novo."));
            return kServiceExitConfig;
        }
        FController.LogHistory("Serviço encerrado: o dispositivo de áudio não pôde gravar agora (código 69); "
                               "o serviço será iniciado de novo.");
        return kServiceExitUnavailable;
    }

    void Dispatch(const TZORWindowMessageEvent& Message)
    {
        if (Message.Msg() == FRestoreMsg || Message.Msg() == FServiceStartMsg) {
            if (!FController.ShutdownConfirmed())
                FController.LogHistory(OtherInstanceText(Message.Msg() == FServiceStartMsg, true));
            return;
        }
        if (Message.Msg() == WM_ZOR_RETENTIONDONE) {
            if (const auto* done = ZORWindowMessagePayload<TZORRetentionDone>(&Message))
                FRetention.Finish(*done, [this](const std::string& Line) { FController.LogHistory(Line); });
            return;
        }
        if (FUpdates.DispatchMessage(Message))
            return;
        if (!DispatchModuleMessage(FController, Message) || FController.ShutdownConfirmed() || FController.IsBusy())
            return;
        // The recordings stopped by themselves (the device came back but could not be
        // started again): a service nobody watches ends, so that the unit starts it anew.
        FController.SetShutdownConfirmed();
        QCoreApplication::exit(CannotRecord());
    }

    TZORModules& FModules;
    TZORServiceView FView;
    TZORServiceDialogs FDialogs;
    TZORController FController;
    TZORServiceHost FHost;
    TZORWindowRegistration FRegistration; // after the host, before what posts to it
    TZORRetentionRun FRetention;
    TZORUpdateFlow FUpdates;
    QTimer FRetentionTimer;
    TZORFindableWindow FFindable;
    const uint32_t FRestoreMsg = ZORRegisterWindowMessage(ZOR_RESTORE_MESSAGE_NAME);
    const uint32_t FServiceStartMsg = ZORRegisterWindowMessage(kServiceStartMessageName);
};

} // namespace

bool HasServiceArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (SameTextAscii(argv[i], "--servico"))
            return true;
    return false;
}

void ReportOtherInstance(TZORModules& Modules, const std::string& HistoryPath, const std::string& Text)
{
    WriteJournal(kJournalError, Text);
    if (Modules.CanUseHistoryModule() && Modules.HistInit(Utf8ToUtf16(HistoryPath).c_str()) == 0)
        Modules.HistLog(Utf8ToUtf16(Text).c_str());
}

int RunServiceMode(int argc, char** argv, const TZORAppPaths& Paths, TZORModules& Modules, TZORPcmRouter& Router,
                   const std::function<void()>& UnloadModules)
{
    // The marker first: a window start that finds the lock taken must find it too.
    TZORServiceMarker marker;
    std::string e;
    switch (marker.Hold(e)) {
    case TZORServiceMarker::TResult::HeldElsewhere:
        ZORPostToWindowClass(ZOR_MAIN_WINDOW_CLASS, ZORRegisterWindowMessage(kServiceStartMessageName));
        ReportOtherInstance(Modules, Paths.HistoryPath, OtherInstanceText(true, true));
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
        // Not the restore message: a window running must not come to the front for a service.
        if (Modules.SysAcquireSingleInstance(ZOR_SINGLE_INSTANCE_MUTEX, ZOR_MAIN_WINDOW_CLASS,
                                             ZORRegisterWindowMessage(kServiceStartMessageName),
                                             &alreadyRunning) == 0 &&
            alreadyRunning) {
            ReportOtherInstance(Modules, Paths.HistoryPath, OtherInstanceText(true, false));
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
        } else {
            code = service.Start();
            if (code < 0)
                code = QCoreApplication::exec();
        }
    }
    // The update module may have to stay for a check still inside it, as at the window's end.
    UnloadModules();
    return code;
}
