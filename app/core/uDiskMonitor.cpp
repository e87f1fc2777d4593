// The early disk warning; see uDiskMonitor.h.
#include "uDiskMonitor.h"

#include "uAppWindowMessages.h"
#include "uController.h"
#include "uZORWindowMessages.h"

// Turns the settings into requests for a look at the recorders' folders, and turns each answer
// into a forecast, warnings and a tray note. Tick hands the folders to the watch, which looks at
// them on its own thread; the answer comes back through Dispatch as a window message. Both ends
// build the folder list from the controller's current settings with the same function, so Dispatch
// can tell by comparison whether an answer still applies.
TZORDiskFolders DiskFoldersFor(const TZORAppConfig& Config)
{
    TZORDiskFolders folders;
    for (size_t i = 0; i < folders.size(); ++i)
        if (i == 0 || Config.Slots[i].Enabled)
            folders[i] = Config.Slots[i].OutputFolder;
    return folders;
}

std::array<int32_t, 3> DiskRatesFor(const TZORAppConfig& Config)
{
    std::array<int32_t, 3> rates{};
    for (size_t i = 0; i < rates.size(); ++i)
        if (i == 0 || Config.Slots[i].Enabled)
            rates[i] = Config.Slots[i].BitrateKbps;
    return rates;
}

TZORDiskMonitor::TZORDiskMonitor(TZORController& Controller, ZORWindowHandle Window, TZORDiskLook Look)
    : FController(Controller), FWatch(Window, std::move(Look))
{
}

void TZORDiskMonitor::Tick()
{
    FWatch.Request(DiskFoldersFor(FController.Config()));
}

void TZORDiskMonitor::Stop()
{
    FWatch.Stop();
}

bool TZORDiskMonitor::Dispatch(const TZORWindowMessageEvent& Message)
{
    if (Message.Msg() != WM_ZOR_DISKSPACE)
        return false;
    const auto* answer = ZORWindowMessagePayload<TZORDiskAnswer>(&Message);
    const TZORAppConfig& config = FController.Config();
    // A look at folders the settings no longer name says nothing about the recorders now.
    if (!answer || answer->Folders != DiskFoldersFor(config))
        return true;
    // Counted only past the check above, so a dropped answer leaves the generation and the last
    // forecast as they were.
    ++FGeneration;
    FForecasts = ForecastDisks(answer->Readings, DiskRatesFor(config));
    // Only a recorder that writes can fill its disk; while the device is away it will again.
    const bool busy = FController.IsBusy();
    std::array<bool, 3> watched{};
    for (size_t i = 0; i < watched.size(); ++i)
        watched[i] = busy && !answer->Folders[i].empty();
    for (const TZORDiskChange& change : FWarnings.Update(FForecasts, answer->Readings, watched)) {
        FController.LogHistory(DiskChangeLine(change));
        const std::string balloon = DiskChangeBalloon(change);
        // A change with an empty balloon text is only logged.
        if (!balloon.empty())
            FController.ShowWarningNotification(balloon);
    }
    const std::string note = FWarnings.TrayNote(FForecasts, answer->Readings);
    // The tray is touched only when the text differs from the last one set, so looks with the same
    // outcome cause no update.
    if (note != FTrayNote) {
        FTrayNote = note;
        FController.SetTrayNote(note);
        FController.UpdateTrayState();
    }
    return true;
}
