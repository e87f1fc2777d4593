// The session both hosts share; see uAppSession.h.
#include "uAppSession.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include "uAppWindowMessages.h"
#include "uOtherInstance.h"
#include "uStationServices.h"
#include "uZORStrings.h"
#include "uZORWindowMessages.h"

namespace {

// Runs one session on the host's main thread. The constructor registers the recurring tasks, Start
// gives them their timers once the controller is up, and Close silences them for good. Posted
// messages enter through Dispatch, which offers them to the retention, update, station and disk
// handlers before the controller; a module message the controller takes is then turned into a
// TZORModuleEvent for the observers. FRunning and FClosed are the shared state: tasks run only
// between the two, and a closed session cannot be started again.
constexpr char kRetentionTask[] = "retention";
constexpr char kStationTask[] = "station";
constexpr char kDiskTask[] = "disks";
constexpr char kDeviceWaitTask[] = "device-wait";

// QTimer takes an int, so longer periods are capped at INT32_MAX: 30 days are 2,592,000,000 ms and
// become 2,147,483,647 ms, a little under 25 days. Shorter values pass unchanged.
int TimerMs(std::chrono::milliseconds Period)
{
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(Period.count(), INT32_MAX));
}

// Call this only for messages DispatchModuleMessage has accepted: the default branch labels
// whatever it does not recognise as a detector event.
TZORModuleEvent ModuleEventOf(const TZORWindowMessageEvent& Message)
{
    TZORModuleEvent event{};
    switch (Message.Msg()) {
    case WM_ZOR_AUDIOSTATUS:
        event.Source = TZORModuleEvent::TSource::Audio;
        event.Event = static_cast<int32_t>(Message.WParam());
        event.Code = static_cast<int32_t>(Message.LParam());
        break;
    case WM_ZOR_RECORDEREVENT:
    case WM_ZOR_LOUDNESSEVENT: {
        event.Source = Message.Msg() == WM_ZOR_RECORDEREVENT ? TZORModuleEvent::TSource::Recorder
                                                             : TZORModuleEvent::TSource::Loudness;
        // The high word is the slot and the low word the event: 0x0002000A gives slot 2 and event
        // 10. A high word of 0xFFFF becomes -1 instead of slot 65535.
        const auto slot = static_cast<uint32_t>(Message.WParam() >> 16);
        event.Slot = slot == 0xFFFFu ? -1 : static_cast<int32_t>(slot);
        event.Event = static_cast<int32_t>(Message.WParam() & 0xFFFFu);
        if (const auto* detail = ZORWindowMessagePayload<std::u16string>(&Message))
            event.Detail = Utf16ToUtf8(*detail);
        break;
    }
    default:
        event.Source = TZORModuleEvent::TSource::Detector;
        event.Event = static_cast<int32_t>(Message.WParam());
        break;
    }
    return event;
}

} // namespace

// Tasks are held by pointer in FTasks because each timer's lambda keeps a reference to its task;
// the address must not move when the vector grows.
struct TZORAppSession::TTask {
    std::string Name;
    std::chrono::milliseconds First, Every;
    std::function<void()> Run;
    std::unique_ptr<QTimer> Timer; // made when the task starts
    // True until the first timeout. It selects the switch from First to Every, and tells
    // SetRetentionFirstDelay whether the first run can still be moved.
    bool FirstPending = true;
};

// The initialisers rely on the declaration order in the class: FController and FOptions must be
// built before FUpdates, FStation and FDisks, which are constructed from them.
TZORAppSession::TZORAppSession(TZORModules& Modules, TZORPcmRouter& Router, IZORDialogs& Dialogs,
                               IZORMainView& View, IZORUpdateView& UpdateView, TZORAppPaths Paths,
                               QObject& Host, ZORWindowHandle Window, TZORSessionOptions Options)
    : FController(Modules, Router, Dialogs, View, std::move(Paths)),
      FHost(Host),
      FWindow(Window),
      FOptions(Options),
      FRetention(Window),
      FUpdates(FController, Dialogs, UpdateView, Window),
      FStation(std::make_unique<TZORStationServices>(FController, Window, FOptions.Archive)),
      FDisks(std::make_unique<TZORDiskMonitor>(FController, Window, FOptions.DiskLook)),
      FRefusedServiceMsg(RefusedServiceMessage()),
      FRefusedWindowMsg(RefusedWindowMessage())
{
    MainFormHandle.store(Window);
    // Lets the controller have the module messages already posted to the host handled at once,
    // without returning to the event loop. Only this event type is delivered; other events for the
    // host stay queued.
    FController.SetPendingEventDelivery(
        [this] { QCoreApplication::sendPostedEvents(&FHost, TZORWindowMessageEvent::EventType()); });
    AddPeriodicTask(kRetentionTask, FOptions.RetentionFirst, FOptions.RetentionEvery,
                    [this] { RunRetentionCleanup(); });
    AddPeriodicTask(kStationTask, kStationTickInterval, kStationTickInterval, [this] { FStation->Tick(); });
    AddPeriodicTask(kDeviceWaitTask, FOptions.DeviceWaitEvery, FOptions.DeviceWaitEvery,
                    [this] { FController.DeviceWaitTick(FOptions.ConfiguredDeviceGrace.count()); });
    FController.SetAlwaysRecord(FOptions.RecordAlways);
    // Registered here, so the station services see each module event before observers added after
    // construction.
    AddModuleEventObserver([this](const TZORModuleEvent& Event) { FStation->ModuleEvent(Event); });
    AddPeriodicTask(kDiskTask, FOptions.DiskCheckFirst, FOptions.DiskCheckEvery, [this] { FDisks->Tick(); });
}

TZORAppSession::~TZORAppSession()
{
    Close();
    FUpdates.Shutdown();
    // The exchange overwrites its first argument on failure, hence the local copy. MainFormHandle
    // is cleared only while it still names this window, so a handle stored by someone else
    // survives.
    ZORWindowHandle mine = FWindow;
    MainFormHandle.compare_exchange_strong(mine, 0); // module callbacks post nothing from now on
}

// A repeated call changes nothing and just reports FRunning. Each early false leaves FRunning
// unset, so no timer exists and tasks added later wait too.
bool TZORAppSession::Start(uint32_t RestoreMsg, bool StartedByWindows)
{
    if (FRunning || FClosed)
        return FRunning;
    FController.InitializeController(FWindow, RestoreMsg, StartedByWindows);
    // A close or session end inside a start-up box's loop has already ended the session.
    if (!FController.StartedUp() || FClosed || FController.ShutdownConfirmed())
        return false;
    std::string e;
    // With AutoStartRecording on, the start is left to the controller and not tried a second time
    // here. The check after this one then decides by the outcome, whichever way the recordings
    // were started.
    if (FOptions.RecordAlways && !FController.RecordingActive() && !FController.WaitingForDevice() &&
        !FController.Config().AutoStartRecording && FController.ValidateStartConditions(e))
        FController.StartRecording();
    // Waiting for the sound server is running: the recordings start when it is there.
    if (FOptions.RecordAlways && !FController.RecordingActive() && !FController.WaitingForDevice())
        return false;

    FRunning = true;
    // Before any posted message of the start is handled: the archive looks at the folders at
    // the recorders' first files.
    FStation->Apply();
    for (const std::unique_ptr<TTask>& task : FTasks)
        StartTask(*task);
    if (FController.Config().UpdateCheckOnStartup)
        FUpdates.StartUpdateCheckAsync(false);
    return true;
}

// The order decides who gets a message, and the first taker ends the search. A retention message
// without a payload, or a refused copy's message after the shutdown was confirmed, is still
// consumed, only without a line.
bool TZORAppSession::Dispatch(const TZORWindowMessageEvent& Message)
{
    if (Message.Msg() == WM_ZOR_RETENTIONDONE) {
        if (const auto* done = ZORWindowMessagePayload<TZORRetentionDone>(&Message))
            FRetention.Finish(*done, [this](const std::string& Line) { FController.LogHistory(Line); });
        return true;
    }
    if (FUpdates.DispatchMessage(Message) || FStation->Dispatch(Message) || FDisks->Dispatch(Message))
        return true;
    // A copy refused at start could not write its own history (this copy holds the file).
    if (Message.Msg() == FRefusedServiceMsg || Message.Msg() == FRefusedWindowMsg) {
        if (!FController.ShutdownConfirmed())
            FController.LogHistory(
                OtherInstanceText(Message.Msg() == FRefusedServiceMsg, FOptions.RecordAlways));
        return true;
    }
    if (!DispatchModuleMessage(FController, Message))
        return false;
    const TZORModuleEvent event = ModuleEventOf(Message);
    // An observer must not add another observer from inside its call, as push_back may reallocate
    // the vector this loop walks.
    for (const auto& observer : FObservers)
        observer(event);
    return true;
}

void TZORAppSession::EndSession(const std::string& Line)
{
    FController.EndSession(Line);
}

void TZORAppSession::Close()
{
    if (FClosed)
        return;
    // Set before anything is stopped, so from here on a timeout runs no task and AddPeriodicTask
    // only stores. The timers are stopped but not destroyed, which keeps the pointer from
    // RetentionTimer valid until the session goes.
    FClosed = true;
    for (const std::unique_ptr<TTask>& task : FTasks)
        if (task->Timer)
            task->Timer->stop();
    FRetention.Stop();
    FUpdates.Cancel(); // no result is handled any more; the workers are waited for later
    FStation->Stop();  // the metrics port closes; a copy in progress ends, its segment stays queued
    FDisks->Stop();    // a look at a folder that hangs is left behind
}

void TZORAppSession::AddPeriodicTask(std::string Name, std::chrono::milliseconds First,
                                     std::chrono::milliseconds Every, std::function<void()> Task)
{
    FTasks.push_back(
        std::make_unique<TTask>(TTask{std::move(Name), First, Every, std::move(Task), nullptr, true}));
    if (FRunning && !FClosed)
        StartTask(*FTasks.back());
}

void TZORAppSession::AddModuleEventObserver(std::function<void(const TZORModuleEvent&)> Observer)
{
    FObservers.push_back(std::move(Observer));
}

// One repeating timer serves both delays: it starts with First, and its first timeout changes the
// interval to Every. Retention by default fires after 60 s and then every 3600 s.
void TZORAppSession::StartTask(TTask& Task)
{
    Task.Timer = std::make_unique<QTimer>();
    Task.Timer->setInterval(TimerMs(Task.First));
    QObject::connect(Task.Timer.get(), &QTimer::timeout, [this, &Task] {
        if (Task.FirstPending) {
            Task.FirstPending = false;
            // Done before the task runs, so the period counts from the timeout and not from the
            // end of the first run.
            Task.Timer->setInterval(TimerMs(Task.Every));
        }
        if (!FClosed)
            Task.Run();
    });
    Task.Timer->start();
}

// Names are not checked for duplicates; the first task added under a name is the one found.
TZORAppSession::TTask* TZORAppSession::FindTask(const std::string& Name) const
{
    for (const std::unique_ptr<TTask>& task : FTasks)
        if (task->Name == Name)
            return task.get();
    return nullptr;
}

void TZORAppSession::RunRetentionCleanup()
{
    FRetention.Start(FController.Config());
}

QTimer* TZORAppSession::RetentionTimer() const
{
    const TTask* task = FindTask(kRetentionTask);
    return task ? task->Timer.get() : nullptr;
}

// Before Start only First changes, and StartTask picks it up. While the first run is pending the
// wait begins anew: a delay of 30 s set after 40 s fires 70 s after the start. Once the first run
// has happened, the call has no effect on the timer.
void TZORAppSession::SetRetentionFirstDelay(std::chrono::milliseconds First)
{
    // Not null: the constructor always adds the retention task.
    TTask* task = FindTask(kRetentionTask);
    task->First = First;
    if (task->Timer && task->Timer->isActive() && task->FirstPending)
        task->Timer->start(TimerMs(First));
}
