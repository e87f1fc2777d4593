// What the "Principal" page tells beyond the modules' state, gathered from the module events
// the session hands on, and the texts of those lines, all without widgets: per recorder the
// last file written (name and closing time) and the reason of its last error until it records
// again, or why an enabled recorder does not record; when the low-level alert began and how
// long the level has been low; the device in use, and why the panels wait while it is away.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "uModuleEvent.h"

struct TZORSlotFacts {
    std::string LastFile;     // file name of the last segment closed; empty before the first
    std::time_t LastClosed = 0;
    std::string Error;        // the reason of the last fatal error, until a new file is made
};

class TZORPrincipalFacts {
public:
    // A module event the controller has handled, at NowMs (monotonic) and WallNow.
    void Observe(const TZORModuleEvent& Event, int64_t NowMs, std::time_t WallNow);

    const TZORSlotFacts& Slot(int Index) const { return FSlots[static_cast<size_t>(Index)]; }
    // When the detector raised its alert (monotonic ms); -1 while none stands.
    int64_t AlertSinceMs() const { return FAlertSinceMs; }
    // When the capture device went away; 0 while it is there.
    std::time_t DeviceLostAt() const { return FDeviceLostAt; }
    // Goes up with every change, so a display can tell that something is new.
    uint64_t Generation() const { return FGeneration; }

private:
    TZORSlotFacts FSlots[3];
    int64_t FAlertSinceMs = -1;
    std::time_t FDeviceLostAt = 0;
    uint64_t FGeneration = 0;
};

// "45 s", "1 min 20 s", "2 h 5 min".
std::string ElapsedText(int64_t Seconds);
// The meter group's alert line: "Baixo nível de áudio há 1 min 20 s". The level has been low
// since the tolerance before the alert was raised.
std::string AlertLineText(int64_t SinceAlertMs, int32_t ToleranceSeconds);

// "Último: 2026-01-02_14-05-00.mp3\nfechado às 14:06:00" ("fechado em 02/01 às ..."
// when it was not closed today); empty before the first file.
std::string LastFileText(const TZORSlotFacts& Facts, std::time_t Now);

// Why a recorder panel reads what it reads; empty when there is nothing to add.
struct TZORSlotNote {
    std::string Text;
    bool Error = false; // red; amber otherwise
};
// Slot 0..2; State: the module's slot state; Busy: recording or waiting for the device;
// StartProblem: the lines (CR LF) of the last start or start-up check that failed, empty when
// the last start went through.
// WaitingDevice: the device went away while recording; WaitingFirstDevice: the start waits
// for the sound server and a device to appear.
TZORSlotNote SlotNoteFor(int Slot, bool Enabled, int32_t State, bool WaitingDevice, bool Busy,
                         const TZORSlotFacts& Facts, const std::string& StartProblem,
                         bool WaitingFirstDevice = false);

// The device line of the meter group. Selected / SelectedInput: the names the lists select
// (the device in use while recording); Configured: the device name of the settings.
struct TZORDeviceLineInput {
    std::string Selected, SelectedInput, Configured;
    bool Recording = false, Waiting = false;
    std::time_t LostAt = 0;
    bool WaitingFirstDevice = false; // the start waits for the sound server and a device
};
std::string DeviceLineText(const TZORDeviceLineInput& In);
