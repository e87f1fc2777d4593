// The early warning before a recorder's disk fills, the same in the window and the service
// (the session runs it): a look at the recorders' folders off the main thread (TZORDiskWatch)
// at least every minute, the forecast at the bit rates of the recorders on each filesystem,
// and, while recording, one history line, one balloon and the tray tip when a folder's free
// space will last less than a day, again below an hour, and one line when it is back above
// the mark. The window shows each recorder's forecast in its panel.
#pragma once

#include <chrono>
#include <cstdint>

#include "uConfigManager.h"
#include "uDiskForecast.h"
#include "uDiskWatch.h"

class TZORController;
class TZORWindowMessageEvent;

inline constexpr std::chrono::milliseconds kDiskCheckFirst{1000};
inline constexpr std::chrono::milliseconds kDiskCheckEvery{30 * 1000};

// The folders to look at: each enabled recorder's (REC 1 always), empty for the others.
TZORDiskFolders DiskFoldersFor(const TZORAppConfig& Config);
// The bit rates the forecast counts: each enabled recorder's, 0 for the others.
std::array<int32_t, 3> DiskRatesFor(const TZORAppConfig& Config);

class TZORDiskMonitor {
public:
    // Window: the host's registry handle the looks are posted to; Look: how a folder is
    // looked at (tests make up free space). The controller logs, notifies and keeps the tip.
    TZORDiskMonitor(TZORController& Controller, ZORWindowHandle Window, TZORDiskLook Look = LookAtFolder);
    TZORDiskMonitor(const TZORDiskMonitor&) = delete;
    TZORDiskMonitor& operator=(const TZORDiskMonitor&) = delete;

    // A look at the folders of the settings the controller holds now (the session's task).
    void Tick();
    // WM_ZOR_DISKSPACE: the forecast and the warnings follow (true); false for any other.
    bool Dispatch(const TZORWindowMessageEvent& Message);
    // No more looks; a hanging one is left behind (see TZORDiskWatch::Stop).
    void Stop();

    // The last forecast of recorder Slot (0..2); Known is false before the first look and for
    // a recorder that is off.
    const TZORDiskForecast& Forecast(int Slot) const { return FForecasts[static_cast<size_t>(Slot)]; }
    TZORDiskLevel Level(int Slot) const { return FWarnings.Level(Slot); }
    // Goes up with every look handled, so a display can tell that something is new.
    uint64_t Generation() const { return FGeneration; }

private:
    TZORController& FController;
    TZORDiskWatch FWatch;
    TZORDiskForecasts FForecasts{};
    TZORDiskWarnings FWarnings;
    std::string FTrayNote;
    uint64_t FGeneration = 0;
};
