// The program's metrics; see uMetricsRegistry.h.
#include "uMetricsRegistry.h"

#include <cmath>
#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <sys/statvfs.h>

#include "uZORContracts.h"

namespace {

using prometheus::BuildCounter;
using prometheus::BuildGauge;
using prometheus::Counter;
using prometheus::Gauge;

// Free bytes for an unprivileged writer (what the recorder has), or NaN when the folder
// cannot be looked at: no value is better than a wrong one for the "disk full in 24 h" rule.
double FreeBytesOf(const std::string& Folder)
{
    struct statvfs st {};
    if (Folder.empty() || ::statvfs(Folder.c_str(), &st) != 0)
        return std::nan("");
    // f_bavail counts blocks of f_frsize bytes. Both are widened before multiplying, so the
    // product cannot overflow an integer type.
    return static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
}

} // namespace

// The series of one active recorder. The families own the metrics and these are plain pointers to
// them, valid until ForgetSlot removes them. An entry in FSlots exists exactly while its recorder
// is shown.
struct TZORMetrics::TSlotSeries {
    Gauge* Recording = nullptr;
    Gauge* State = nullptr;
    Gauge* SegmentStarted = nullptr;
    Gauge* SegmentClosed = nullptr;
    Counter* SegmentsClosed = nullptr;
    Counter* WriteErrors = nullptr;
    Gauge* DiskFree = nullptr;
};

// Slots count from 0 and labels from 1, so slot 2 is "REC3".
std::string MetricsRecLabel(size_t Slot) { return "REC" + std::to_string(Slot + 1); }

// Registers every family once. Series without a recorder label are created here too, while those
// of each recorder wait for SetRecorders.
TZORMetrics::TZORMetrics(const std::string& Version) : FRegistry(std::make_shared<prometheus::Registry>())
{
    prometheus::Registry& r = *FRegistry;
    // The registry owns the families that these helpers return, so the raw pointers kept in the
    // members last as long as FRegistry.
    const auto gauges = [&r](const char* Name, const char* Help) -> prometheus::Family<Gauge>& {
        return BuildGauge().Name(Name).Help(Help).Register(r);
    };
    const auto counters = [&r](const char* Name, const char* Help) -> prometheus::Family<Counter>& {
        return BuildCounter().Name(Name).Help(Help).Register(r);
    };
    gauges("zorvigil_up", "1 enquanto o ZORVigil responde.").Add({}).Set(1);
    gauges("zorvigil_build_info", "Versão do ZORVigil (valor sempre 1).").Add({{"version", Version}}).Set(1);

    // From here to FDiskFree only the family is kept, with no Add: its series come and go with the
    // recorders.
    FRecording = &gauges("zorvigil_recording", "1 enquanto o gravador grava.");
    FRecorderState =
        &gauges("zorvigil_recorder_state", "Estado do gravador no módulo: 0 gravando, 1 desativado, 2 parado, 3 erro.");
    FSegmentStarted = &gauges("zorvigil_segment_started_timestamp_seconds",
                              "Hora (Unix) em que o arquivo atual do gravador foi criado.");
    FSegmentClosed = &gauges("zorvigil_last_segment_closed_timestamp_seconds",
                             "Hora (Unix) em que o último arquivo do gravador foi finalizado.");
    FSegmentsClosed = &counters("zorvigil_segments_closed_total", "Arquivos finalizados pelo gravador desde o início.");
    FWriteErrors = &counters("zorvigil_write_errors_total",
                             "Erros operacionais do gravador (gravação em disco, codificador) desde o início.");
    FDiskFree = &gauges("zorvigil_disk_free_bytes", "Espaço livre no disco da pasta do gravador, em bytes.");

    auto& peak = gauges("zorvigil_input_peak_dbfs",
                        "Pico da entrada de captura no último bloco medido, em dBFS (-96 sem áudio).");
    FPeakLeft = &peak.Add({{"channel", "left"}});
    FPeakRight = &peak.Add({{"channel", "right"}});
    // A new gauge reads 0, which in dBFS would be full scale, so both channels start at the value
    // for no audio.
    FPeakLeft->Set(-96);
    FPeakRight->Set(-96);
    FLowLevelAlert =
        &gauges("zorvigil_low_level_alert", "1 enquanto o alerta de baixo nível de áudio está ativo.").Add({});
    // Add creates the series at once, so a scrape shows the count as 0 before the first alert.
    FLowLevelAlerts =
        &counters("zorvigil_low_level_alerts_total", "Alertas de baixo nível de áudio desde o início.").Add({});
    FDevicePresent =
        &gauges("zorvigil_device_present", "1 enquanto o dispositivo de captura configurado está presente.").Add({});
    FDeviceLosses = &counters("zorvigil_device_losses_total",
                              "Desconexões do dispositivo de captura durante a gravação desde o início.")
                         .Add({});
    FArchiveBacklog = &gauges("zorvigil_archive_backlog_files",
                              "Gravações finalizadas que ainda aguardam cópia para o arquivo (Replicar).")
                           .Add({});
    FArchiveLastSuccess = &gauges("zorvigil_archive_last_success_timestamp_seconds",
                                  "Hora (Unix) da última cópia confirmada para o arquivo; 0 sem cópia desde o início.")
                               .Add({});
}

// Defined here because deleting the slots needs the complete TSlotSeries, which the header only
// declares.
TZORMetrics::~TZORMetrics() = default;

// Can be called again whenever the settings change: it adds and removes only what differs and
// refreshes the folder of each active recorder.
void TZORMetrics::SetRecorders(const std::array<TZORMetricsRecorder, 3>& Recorders)
{
    for (size_t i = 0; i < Recorders.size(); ++i) {
        if (!Recorders[i].Active) {
            ForgetSlot(i);
            continue;
        }
        // A recorder that stays active keeps its series, so a change of folder does not set its
        // counts back to zero.
        if (!FSlots[i]) {
            const prometheus::Labels rec = {{"rec", MetricsRecLabel(i)}};
            auto s = std::make_unique<TSlotSeries>();
            s->Recording = &FRecording->Add(rec);
            s->State = &FRecorderState->Add(rec);
            s->SegmentStarted = &FSegmentStarted->Add(rec);
            s->SegmentClosed = &FSegmentClosed->Add(rec);
            s->SegmentsClosed = &FSegmentsClosed->Add(rec);
            s->WriteErrors = &FWriteErrors->Add(rec);
            s->DiskFree = &FDiskFree->Add(rec);
            // The gauge would otherwise start at 0, the number that stands for recording.
            s->State->Set(ZOR_REC_STATE_STOPPED); // until the first sample says otherwise
            FSlots[i] = std::move(s);
        }
        // The folder and its gauge change under one lock, so a scrape never pairs a new folder
        // with an old gauge.
        std::lock_guard<std::mutex> lock(FDiskLock);
        FDiskFolders[i] = Recorders[i].Folder;
        FDiskGauges[i] = FSlots[i]->DiskFree;
    }
}

// Removes a recorder's series in a fixed order: first hide the disk gauge from scrapes, then
// remove the metrics from their families, then drop the pointers. Does nothing for a slot that has
// no series.
void TZORMetrics::ForgetSlot(size_t Slot)
{
    if (!FSlots[Slot])
        return;
    {
        // A scrape never sets a gauge that is being removed.
        std::lock_guard<std::mutex> lock(FDiskLock);
        FDiskGauges[Slot] = nullptr;
        FDiskFolders[Slot].clear();
    }
    const TSlotSeries& s = *FSlots[Slot];
    // Remove destroys the metric, so the pointers in s must not be used after their call. A
    // recorder activated again gets new counters that start at zero.
    FRecording->Remove(s.Recording);
    FRecorderState->Remove(s.State);
    FSegmentStarted->Remove(s.SegmentStarted);
    FSegmentClosed->Remove(s.SegmentClosed);
    FSegmentsClosed->Remove(s.SegmentsClosed);
    FWriteErrors->Remove(s.WriteErrors);
    FDiskFree->Remove(s.DiskFree);
    FSlots[Slot].reset();
}

// Copies the sample into the gauges and touches no counter; those move only through the event
// methods. Disk space is not part of the sample, since Collect measures it.
void TZORMetrics::Publish(const TZORMetricsSample& Sample)
{
    for (size_t i = 0; i < FSlots.size(); ++i) {
        if (!FSlots[i])
            continue;
        FSlots[i]->Recording->Set(Sample.Slots[i].Recording ? 1 : 0);
        FSlots[i]->State->Set(Sample.Slots[i].State);
    }
    FPeakLeft->Set(Sample.PeakLeftDbfs);
    FPeakRight->Set(Sample.PeakRightDbfs);
    FLowLevelAlert->Set(Sample.LowLevelAlert ? 1 : 0);
    FDevicePresent->Set(Sample.DevicePresent ? 1 : 0);
    FArchiveBacklog->Set(static_cast<double>(Sample.ArchiveBacklogFiles));
    FArchiveLastSuccess->Set(Sample.ArchiveLastSuccessUnix);
}

void TZORMetrics::SegmentStarted(size_t Slot, double UnixTime)
{
    // Slot is unsigned, so a negative number converted to it is very large and fails the range
    // test. An event for an inactive recorder is ignored.
    if (Slot < FSlots.size() && FSlots[Slot])
        FSlots[Slot]->SegmentStarted->Set(UnixTime);
}

void TZORMetrics::SegmentClosed(size_t Slot, double UnixTime)
{
    if (Slot >= FSlots.size() || !FSlots[Slot])
        return;
    // The time and the count move together, once for each closed file.
    FSlots[Slot]->SegmentClosed->Set(UnixTime);
    FSlots[Slot]->SegmentsClosed->Increment();
}

void TZORMetrics::WriteError(size_t Slot)
{
    if (Slot < FSlots.size() && FSlots[Slot])
        FSlots[Slot]->WriteErrors->Increment();
}

// Needs no check, unlike the slot events: the constructor creates this counter and nothing removes
// it.
void TZORMetrics::LowLevelAlertRaised() { FLowLevelAlerts->Increment(); }

void TZORMetrics::DeviceLost() { FDeviceLosses->Increment(); }

// Const for the caller, yet it updates the disk gauges, which it reaches through pointers. The
// other values are served as the main thread last set them.
std::vector<prometheus::MetricFamily> TZORMetrics::Collect() const
{
    {
        // Held until every disk gauge is set, so ForgetSlot cannot remove one between the null
        // test and Set.
        std::lock_guard<std::mutex> lock(FDiskLock);
        for (size_t i = 0; i < FDiskGauges.size(); ++i)
            if (FDiskGauges[i] != nullptr)
                FDiskGauges[i]->Set(FreeBytesOf(FDiskFolders[i]));
    }
    // Runs after FDiskLock is released; the registry does its own locking.
    return FRegistry->Collect();
}
