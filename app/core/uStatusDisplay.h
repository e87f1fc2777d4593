// What the window shows, computed without widgets: time and level formatting, the tray
// state and tip, the recorder panels' text and colour, the level bars and labels, the
// test widgets and which buttons are enabled. The window applies these to its controls.
#pragma once

#include <cstdint>
#include <string>

#include "uZORContracts.h"

struct TZORRgb {
    uint8_t R = 0, G = 0, B = 0;
    bool operator==(const TZORRgb&) const = default;
};

inline constexpr TZORRgb ZOR_COLOR_GREEN{74, 222, 128};
inline constexpr TZORRgb ZOR_COLOR_GREY{148, 163, 184};
inline constexpr TZORRgb ZOR_COLOR_RED{248, 113, 113};
inline constexpr TZORRgb ZOR_COLOR_AMBER{251, 191, 36};

// "mm:ss" with at least two digits each, minutes unbounded (6000 gives "100:00"); a
// negative value counts as 0.
std::string FormatMinSec(int32_t Seconds);

// The bar position 0..100, linear in dB over the top 60 dB, rounded half to even; NaN is 0.
int32_t DbfsToPercent(float Level);

// Tray icon: 0 red (stopped), 1 green (recording), 2 amber (waiting, a recorder that cannot
// write, or an alert). FailedSlots: bit n set while REC n+1 cannot write; the tip names them.
struct TZORTrayView {
    int32_t State = ZOR_TRAY_STATE_STOPPED;
    std::string Tip;
};
TZORTrayView TrayViewFor(bool WaitingDeviceRestore, bool RecordingActive, bool DetectorAlertActive,
                         uint32_t FailedSlots = 0);

// A recorder panel's status label.
struct TZORSlotStatusView {
    const char* Text = "";
    TZORRgb Color;
};
// While running: Slot 0..2, SlotEnabled its configured Enabled, State the module's slot state.
TZORSlotStatusView SlotStatusFor(int Slot, bool SlotEnabled, bool WaitingDeviceRestore, int32_t State);
// Before any refresh (the configuration just shown): REC 1 or enabled waits, others are off.
TZORSlotStatusView SlotIdleStatusFor(int Slot, bool SlotEnabled);
// "01:05 / 05:00"
std::string SlotCounterText(int32_t ElapsedSeconds, int32_t TargetSeconds);
// "00:00 / 05:00" for a segment of SplitMinutes that has not begun.
std::string SlotIdleCounterText(int32_t SplitMinutes);
// "128 kbps  •  5 min"
std::string SlotMetaText(int32_t BitrateKbps, int32_t SplitMinutes);

// A level label: one decimal with the environment's decimal separator, then " dBFS".
std::string DbfsLabelText(float Dbfs);
// The label while nothing is measured (always with a point).
inline constexpr char ZOR_DBFS_IDLE_TEXT[] = "-96.0 dBFS";

// The level bars and labels for one reading of the audio module.
struct TZORLevelView {
    bool MainLive = false; // the main bars show the reading (recording, no audio test)
    int32_t MainLeft = 0, MainRight = 0;
    std::string MainLeftText = ZOR_DBFS_IDLE_TEXT, MainRightText = ZOR_DBFS_IDLE_TEXT;
    bool TestBarsSet = false; // the test bars and figures are written only during the audio test
    int32_t TestLeft = 0, TestRight = 0;
    std::string TestLeftText = ZOR_DBFS_IDLE_TEXT, TestRightText = ZOR_DBFS_IDLE_TEXT;
};
TZORLevelView LevelViewFor(bool AudioTestActive, bool RecordingActive, float RmsLeftDbfs,
                           float RmsRightDbfs);

// The audio test's button caption and state label.
struct TZORAudioTestView {
    const char* Caption = "";
    const char* StateText = "";
    TZORRgb StateColor;
};
TZORAudioTestView AudioTestViewFor(bool Running);

// Start, Stop and Test buttons. Busy = recording or waiting for the device.
struct TZORControlStates {
    bool StartEnabled = false, StopEnabled = false, TestAudioEnabled = false;
    bool operator==(const TZORControlStates&) const = default;
};
TZORControlStates ControlStatesFor(bool ModulesLoaded, bool Busy);
