// Status texts, colours and positions; see uStatusDisplay.h.
#include "uStatusDisplay.h"

#include <cmath>

#include "uZORLocale.h"
#include "uZORStrings.h"

// Turns states and readings into the texts, percentages, colours and button states the window
// shows. The functions work from their arguments and fixed constants, keep nothing between calls
// and need no order. FormatMinSec builds the running counters, while DbfsToPercent and
// DbfsLabelText give LevelViewFor its bars and labels. Where several conditions compete, the tests
// stand in order of precedence, so moving one changes which state wins.
std::string FormatMinSec(int32_t Seconds)
{
    if (Seconds < 0)
        Seconds = 0;
    return StrFormat("%2.2d:%2.2d", Seconds / 60, Seconds % 60);
}

int32_t DbfsToPercent(float Level)
{
    // NaN needs its own test: it fails both range comparisons and would reach the integer cast
    // below, which is undefined for it.
    if (std::isnan(Level) || Level <= -60.0f)
        return 0;
    if (Level >= 0.0f)
        return 100;
    // Multiplying before dividing keeps a true half exact (-58.5 dBFS is 150/60 = 2.5).
    const double q = (static_cast<double>(Level) + 60.0) * 100.0 / 60.0;
    // Exact halves go to the even neighbour: -58.5 gives 2.5 and stays at 2, while -55.5 gives 7.5
    // and becomes 8.
    const double whole = std::floor(q);
    const double frac = q - whole;
    int32_t result = static_cast<int32_t>(whole);
    if (frac > 0.5 || (frac == 0.5 && result % 2 != 0))
        ++result;
    return result;
}

TZORTrayView TrayViewFor(bool WaitingDeviceRestore, bool RecordingActive, bool DetectorAlertActive,
                         uint32_t FailedSlots)
{
    // Waiting for the device outranks everything else. Failed slots and the level alert count only
    // while recording, so a stopped station shows neither.
    if (WaitingDeviceRestore)
        return {ZOR_TRAY_STATE_ALERT, "ZOR Ravelo - Aguardando dispositivo de áudio"};
    if (RecordingActive && FailedSlots != 0) {
        std::string names;
        // A mask of 5 has bits 0 and 2 set and yields "REC 1, REC 3".
        for (int slot = 0; slot < 3; ++slot)
            if (FailedSlots & (1u << slot))
                names += (names.empty() ? "REC " : ", REC ") + std::to_string(slot + 1);
        return {ZOR_TRAY_STATE_ALERT, "ZOR Ravelo - Falha ao gravar: " + names};
    }
    if (RecordingActive && DetectorAlertActive)
        return {ZOR_TRAY_STATE_ALERT, "ZOR Ravelo - Alerta: baixo nível de áudio"};
    if (RecordingActive)
        return {ZOR_TRAY_STATE_RECORDING, "ZOR Ravelo - Gravando"};
    return {ZOR_TRAY_STATE_STOPPED, "ZOR Ravelo - Parado"};
}

namespace {

constexpr TZORSlotStatusView Recording{"Gravando", ZOR_COLOR_GREEN};
constexpr TZORSlotStatusView Disabled{"Desativado", ZOR_COLOR_GREY};
constexpr TZORSlotStatusView Failed{"Erro", ZOR_COLOR_RED};
constexpr TZORSlotStatusView Waiting{"Aguardando", ZOR_COLOR_AMBER};

} // namespace

TZORSlotStatusView SlotStatusFor(int Slot, bool SlotEnabled, bool WaitingDeviceRestore, int32_t State)
{
    // Slot 0 waits whatever SlotEnabled says; another slot that is not enabled falls through to
    // its module state.
    if (WaitingDeviceRestore && (Slot == 0 || SlotEnabled))
        return Waiting;
    switch (State) {
    case ZOR_REC_STATE_RECORDING:
        return Recording;
    case ZOR_REC_STATE_DISABLED:
        return Disabled;
    case ZOR_REC_STATE_ERROR:
        return Failed;
    // A state not listed above is shown as waiting, not as an error.
    default:
        return Waiting;
    }
}

TZORSlotStatusView SlotIdleStatusFor(int Slot, bool SlotEnabled)
{
    return Slot == 0 || SlotEnabled ? Waiting : Disabled;
}

std::string SlotCounterText(int32_t ElapsedSeconds, int32_t TargetSeconds)
{
    return FormatMinSec(ElapsedSeconds) + " / " + FormatMinSec(TargetSeconds);
}

std::string SlotIdleCounterText(int32_t SplitMinutes)
{
    return StrFormat("00:00 / %2.2d:00", SplitMinutes);
}

std::string SlotMetaText(int32_t BitrateKbps, int32_t SplitMinutes)
{
    return StrFormat("%d kbps  \u2022  %d min", BitrateKbps, SplitMinutes);
}

std::string DbfsLabelText(float Dbfs)
{
    return ZORFormatOneDecimal(Dbfs) + " dBFS";
}

TZORLevelView LevelViewFor(bool AudioTestActive, bool RecordingActive, float RmsLeftDbfs,
                           float RmsRightDbfs)
{
    TZORLevelView view;
    // The audio test wins over recording. The group of fields not written keeps its defaults, zero
    // bars and the idle text.
    if (AudioTestActive) {
        view.TestBarsSet = true;
        view.TestLeft = DbfsToPercent(RmsLeftDbfs);
        view.TestRight = DbfsToPercent(RmsRightDbfs);
        view.TestLeftText = DbfsLabelText(RmsLeftDbfs);
        view.TestRightText = DbfsLabelText(RmsRightDbfs);
    } else if (RecordingActive) {
        view.MainLive = true;
        view.MainLeft = DbfsToPercent(RmsLeftDbfs);
        view.MainRight = DbfsToPercent(RmsRightDbfs);
        view.MainLeftText = DbfsLabelText(RmsLeftDbfs);
        view.MainRightText = DbfsLabelText(RmsRightDbfs);
    }
    return view;
}

TZORAudioTestView AudioTestViewFor(bool Running)
{
    if (Running)
        return {"Parar teste", "Testando áudio...", ZOR_COLOR_GREEN};
    return {"Testar áudio", "Teste inativo", ZOR_COLOR_GREY};
}

TZORControlStates ControlStatesFor(bool ModulesLoaded, bool Busy)
{
    // The values follow the field order Start, Stop, Test. Stop depends on Busy alone, so it does
    // not need the modules to be loaded.
    return {ModulesLoaded && !Busy, Busy, ModulesLoaded && !Busy};
}
