// The program's metrics for Prometheus: one registry with the names and labels that
// dashboards and alert rules rely on. The main thread writes the values (a sample of the
// state the program keeps, once a tick, and the counts of the events it handles); a scrape
// on the metrics server's threads only reads them, plus the free space of each recorder's
// disk, which it asks the file system for. Nothing here takes a lock of the capture path.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <prometheus/collectable.h>

namespace prometheus {
class Counter;
class Gauge;
class Registry;
template <typename T> class Family;
} // namespace prometheus

// One recorder as the metrics know it: shown (with label rec="REC1"...) only when active.
struct TZORMetricsRecorder {
    bool Active = false;
    std::string Folder; // its recordings' folder: the disk whose free space is reported
};

// What the main thread samples once a tick.
struct TZORMetricsSample {
    struct TSlot {
        bool Recording = false;
        int32_t State = 0; // the recorder module's slot state number
    };
    std::array<TSlot, 3> Slots;
    float PeakLeftDbfs = -96.0f;
    float PeakRightDbfs = -96.0f;
    bool LowLevelAlert = false;
    bool DevicePresent = false;
    int64_t ArchiveBacklogFiles = 0;
    double ArchiveLastSuccessUnix = 0; // 0: no copy yet since the start
};

class TZORMetrics : public prometheus::Collectable {
public:
    explicit TZORMetrics(const std::string& Version);
    ~TZORMetrics() override;
    TZORMetrics(const TZORMetrics&) = delete;
    TZORMetrics& operator=(const TZORMetrics&) = delete;

    // Which recorders are shown, and their folders. A recorder that stops being active loses
    // its series; one that becomes active starts with zero counts. Main thread.
    void SetRecorders(const std::array<TZORMetricsRecorder, 3>& Recorders);

    // The tick's sample (inactive recorders ignored). Main thread.
    void Publish(const TZORMetricsSample& Sample);

    // Events as the controller handled them; UnixTime in seconds. Main thread.
    void SegmentStarted(size_t Slot, double UnixTime);
    void SegmentClosed(size_t Slot, double UnixTime);
    void WriteError(size_t Slot);
    void LowLevelAlertRaised();
    void DeviceLost();

    // A scrape: the disks' free space now, then every series. Any thread.
    std::vector<prometheus::MetricFamily> Collect() const override;

private:
    struct TSlotSeries;
    void ForgetSlot(size_t Slot);

    std::shared_ptr<prometheus::Registry> FRegistry;
    prometheus::Family<prometheus::Gauge>* FRecording;
    prometheus::Family<prometheus::Gauge>* FRecorderState;
    prometheus::Family<prometheus::Gauge>* FSegmentStarted;
    prometheus::Family<prometheus::Gauge>* FSegmentClosed;
    prometheus::Family<prometheus::Counter>* FSegmentsClosed;
    prometheus::Family<prometheus::Counter>* FWriteErrors;
    prometheus::Family<prometheus::Gauge>* FDiskFree;
    prometheus::Gauge* FPeakLeft;
    prometheus::Gauge* FPeakRight;
    prometheus::Gauge* FLowLevelAlert;
    prometheus::Counter* FLowLevelAlerts;
    prometheus::Gauge* FDevicePresent;
    prometheus::Counter* FDeviceLosses;
    prometheus::Gauge* FArchiveBacklog;
    prometheus::Gauge* FArchiveLastSuccess;
    std::array<std::unique_ptr<TSlotSeries>, 3> FSlots;

    // The folders a scrape asks the disk of (the series pointers beside them).
    mutable std::mutex FDiskLock;
    std::array<std::string, 3> FDiskFolders;
    std::array<prometheus::Gauge*, 3> FDiskGauges{};
};

// The label value of a recorder: "REC1", "REC2", "REC3".
std::string MetricsRecLabel(size_t Slot);
