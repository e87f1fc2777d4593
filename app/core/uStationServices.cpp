// Metrics and archive copies of the main program; see uStationServices.h.
#include "uStationServices.h"

#include <cmath>
#include <ctime>

#include "uAppWindowMessages.h"
#include "uController.h"
#include "uZORStrings.h"
#include "uZORVersion.h"
#include "uZORWindowMessages.h"

namespace {

// Feeds the metrics registry and the archive from the controller's state and from the module
// events it has handled. ModuleEvent updates counters at once and passes recorder events to the
// archive, while Tick picks up changed settings, retries a port that is not open and publishes a
// fresh sample. Apply hands one configuration to the metrics, the archive and the metrics server,
// and keeps the copy that Tick compares with the controller's. Stop is final: the flag it sets
// makes Apply, ModuleEvent and Tick return at once.
constexpr float kFloorDbfs = -96.0f;
// A port that could not be opened is tried again this often, silently.
constexpr std::chrono::seconds kPortRetry{30};

float PeakDbfs(float Linear)
{
    // The negated test also catches NaN, which would pass a plain "Linear <= 0" check and reach
    // log10.
    if (!(Linear > 0.0f))
        return kFloorDbfs;
    // An input of 0.5 gives about -6.02 dBFS; an input of 2.0 would give +6.02 and is clamped to
    // 0.
    const float db = 20.0f * std::log10(Linear);
    return db < kFloorDbfs ? kFloorDbfs : (db > 0.0f ? 0.0f : db);
}

double UnixNow() { return static_cast<double>(std::time(nullptr)); }

std::array<TZORMetricsRecorder, 3> MetricsRecordersOf(const TZORAppConfig& Config)
{
    std::array<TZORMetricsRecorder, 3> recorders;
    for (size_t i = 0; i < recorders.size(); ++i)
        recorders[i] = {IsSlotActive(Config, i), NormalizeFolder(Config.Slots[i].OutputFolder)};
    return recorders;
}

} // namespace

TZORMetricsSample SampleStation(TZORController& Controller)
{
    TZORMetricsSample sample;
    // The function pointers used below belong to the loaded modules, so without them the sample
    // goes back with its default values.
    if (!Controller.LoadedOk())
        return sample;
    TZORModules& m = Controller.Modules();
    for (size_t i = 0; i < sample.Slots.size(); ++i) {
        TZORRecorderSlotStatus status{};
        status.StructSize = sizeof status;
        // A slot whose query fails keeps its defaults and the remaining slots are still read.
        if (m.RecGetSlotStatus(static_cast<int32_t>(i), &status) != 0)
            continue;
        sample.Slots[i].State = status.State;
        // The module's state alone is not enough: the slot counts as recording only while the
        // controller also holds a recording active.
        sample.Slots[i].Recording = status.State == ZOR_REC_STATE_RECORDING && Controller.RecordingActive();
    }
    float peakLeft = 0, peakRight = 0, rmsLeft = 0, rmsRight = 0;
    if (m.AudioGetLevels(&peakLeft, &peakRight, &rmsLeft, &rmsRight) == 0) {
        sample.PeakLeftDbfs = PeakDbfs(peakLeft);
        sample.PeakRightDbfs = PeakDbfs(peakRight);
    }
    sample.LowLevelAlert = Controller.DetectorAlertActive();
    int32_t device = -1, input = 0;
    std::string e;
    ZORBool enabled = ZOR_FALSE;
    // The order matters: GetSelectedAudio fills in the device index that AudioGetDeviceInfo then
    // uses, and neither is called while a lost device is awaited.
    sample.DevicePresent = !Controller.WaitingDeviceRestore() && Controller.GetSelectedAudio(device, input, e) &&
                           m.AudioGetDeviceInfo(device, nullptr, 0, &enabled, nullptr) == 0 && enabled != ZOR_FALSE;
    return sample;
}

// The archive's two callbacks keep a reference to the controller, as does FController, so the
// controller must outlive this object.
TZORStationServices::TZORStationServices(TZORController& Controller, ZORWindowHandle Window,
                                         TZORArchiveTiming Timing)
    : FController(Controller), FMetrics(std::make_shared<TZORMetrics>(
          StrFormat("%u.%u.%u", kZORVersionMajor, kZORVersionMinor, kZORVersionPatch))),
      FArchive(Window, Controller.Paths().AppDir,
               {[&Controller](const std::string& Line) { Controller.LogHistory(Line); },
                [&Controller](const std::string& Text, bool Warning) {
                    Controller.ShowTrayNotification(ZOR_APP_CAPTION, Text, Warning ? ZOR_NOTIFY_ICON_WARNING : ZOR_NOTIFY_ICON_INFO);
                }},
               Timing)
{
}

TZORStationServices::~TZORStationServices() { Stop(); }

void TZORStationServices::Apply()
{
    if (FStopped)
        return;
    const TZORAppConfig& config = FController.Config();
    // The copy is taken by value because Tick needs the settings as they were applied, not a
    // reference that changes with the controller.
    FApplied = config;
    FMetrics->SetRecorders(MetricsRecordersOf(config));
    FArchive.Apply(config);
    ApplyMonitoring(config);
}

void TZORStationServices::ApplyMonitoring(const TZORAppConfig& Config)
{
    std::string why;
    const bool valid = CheckMetricsListen(Config.MetricsAddress, Config.MetricsPort, why);
    // Port 0 means closed: it stops a running server below, and neither ApplyMonitoring nor Tick
    // opens it.
    const int32_t port = valid ? Config.MetricsPort : 0; // invalid settings were reported by the load
    // Unchanged: a port that failed is tried again by the tick, without saying so again.
    if (port == FPort && Config.MetricsAddress == FAddress)
        return;
    FServer.Stop();
    FPort = port;
    FAddress = Config.MetricsAddress;
    // New settings start afresh, so their first failure is logged even if the previous port's
    // failure was already reported.
    FPortFailureSaid = false;
    FNextPortTry = {};
    if (FPort != 0)
        OpenPort();
}

void TZORStationServices::OpenPort()
{
    std::string why;
    if (FServer.Start(FAddress, FPort, FMetrics, why)) {
        FController.LogHistory(StrFormat("Monitoramento: métricas disponíveis em http://%s%s.",
                                         MetricsListenSpec(FAddress, FPort).c_str(), kMetricsPath));
        FPortFailureSaid = false;
        return;
    }
    if (!FPortFailureSaid)
        FController.LogHistory(why + " Nova tentativa a cada 30 s.");
    // Later retries with the same settings stay silent until one succeeds, which clears the flag
    // again.
    FPortFailureSaid = true;
    FNextPortTry = std::chrono::steady_clock::now() + kPortRetry;
}

bool TZORStationServices::Dispatch(const TZORWindowMessageEvent& Message)
{
    if (Message.Msg() != WM_ZOR_ARCHIVEEVENT)
        return false;
    // A missing payload or a stopped service drops the notice, yet the message still counts as
    // handled.
    if (const auto* notice = ZORWindowMessagePayload<TZORArchiveNotice>(&Message); notice && !FStopped)
        FArchive.Handle(*notice);
    return true;
}

void TZORStationServices::ModuleEvent(const TZORModuleEvent& Event)
{
    if (FStopped)
        return;
    switch (Event.Source) {
    case TZORModuleEvent::TSource::Recorder: {
        const auto slot = static_cast<size_t>(Event.Slot);
        if (Event.Event == ZOR_REC_EVENT_FILE_CREATED)
            FMetrics->SegmentStarted(slot, UnixNow());
        else if (Event.Event == ZOR_REC_EVENT_FILE_CLOSED)
            FMetrics->SegmentClosed(slot, UnixNow());
        else if (Event.Event == ZOR_REC_EVENT_FATAL)
            FMetrics->WriteError(slot);
        // The archive receives every recorder event, including those that change no metric.
        FArchive.RecorderEvent(slot, Event.Event, Event.Detail);
        break;
    }
    case TZORModuleEvent::TSource::Audio:
        // Counted as the controller took it: a loss while recording.
        if (Event.Event == ZOR_AUDIO_EVENT_LOST && FController.WaitingDeviceRestore())
            FMetrics->DeviceLost();
        break;
    case TZORModuleEvent::TSource::Detector:
        // This relies on the controller having handled the event first; an alert it does not hold
        // as active is not counted.
        if (Event.Event == ZOR_DET_EVENT_ALERT && FController.DetectorAlertActive())
            FMetrics->LowLevelAlertRaised();
        break;
    case TZORModuleEvent::TSource::Loudness:
        break; // the loudness record's notices are history lines only
    }
}

void TZORStationServices::Tick()
{
    if (FStopped)
        return;
    // The whole configuration is compared by value, and an empty FApplied counts as changed. The
    // retry is the other branch, so a port ApplyMonitoring has just tried is not tried twice in
    // one tick.
    if (!FApplied || !(*FApplied == FController.Config()))
        Apply();
    else if (FPort != 0 && !FServer.Running() && std::chrono::steady_clock::now() >= FNextPortTry)
        OpenPort();
    TZORMetricsSample sample = SampleStation(FController);
    // SampleStation knows only the controller, so the archive's figures are added here before
    // publishing.
    sample.ArchiveBacklogFiles = FArchive.BacklogFiles();
    sample.ArchiveLastSuccessUnix = FArchive.LastSuccessUnix();
    FMetrics->Publish(sample);
}

void TZORStationServices::Stop()
{
    if (FStopped)
        return;
    FStopped = true;
    FServer.Stop();
    FArchive.Stop();
}
