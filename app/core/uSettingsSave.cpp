// The settings save; see uSettingsSave.h.
#include "uSettingsSave.h"

#include <charconv>

#include "uZORStrings.h"

namespace {

// An optional sign and decimal digits that fit 32 bits.
bool ParseWholeNumber(std::string_view Text, int32_t& Value)
{
    if (!Text.empty() && Text[0] == '+') {
        Text.remove_prefix(1); // from_chars takes "-" but not "+"
        // With the plus gone, from_chars would read "+-5" as -5, so a minus right after it is
        // refused here.
        if (!Text.empty() && Text[0] == '-')
            return false;
    }
    // Both conditions are needed: "30d" parses as 30 but stops at the "d", and "99999999999" is
    // consumed whole but reports out of range.
    const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return ec == std::errc() && end == Text.data() + Text.size();
}

} // namespace

// Returns the message to show, or an empty string when the text is acceptable. Blank text is
// settled before parsing, so an empty field never gets the "not a valid number" message.
std::string RetentionTextError(int32_t SlotNo, std::string_view Text, bool Required)
{
    const std::string s = TrimBlanks(Text);
    if (s.empty())
        return Required ? StrFormat("REC %d: coloque 1 dia ou mais para manter as gravações (não pode "
                                    "ficar vazio ou zero).",
                                    SlotNo)
                        : std::string();
    int32_t value = 0;
    if (!ParseWholeNumber(s, value))
        return StrFormat("REC %d: informe um número válido de dias (1 a 3650).", SlotNo);
    // "-5" and "4000" are numbers and end here, while a number too big for 32 bits already failed
    // the parse. Zero passes on, because only a required field refuses it.
    if (value < 0 || value > ZOR_RETENTION_DAYS_MAX)
        return StrFormat("REC %d: informe um valor entre 1 e 3650 dias.", SlotNo);
    if (value == 0 && Required)
        return StrFormat("REC %d: coloque 1 dia ou mais para manter as gravações (não pode ser zero).",
                         SlotNo);
    return {};
}

// Stops at the first refused field, so one message is reported per attempt. SlotIndex counts from
// 0 and stays -1 on success, whereas the number in the message counts from 1.
bool ValidateRetentionInputs(const std::array<std::string, 3>& Texts, const std::array<bool, 3>& Enabled,
                             int32_t& SlotIndex, std::string& ErrorText)
{
    SlotIndex = -1;
    ErrorText.clear();
    for (size_t i = 0; i < Texts.size(); ++i) {
        // The first recorder needs a retention even when its Enabled is false; the other two may
        // leave it blank or 0 while disabled.
        const bool required = i == 0 || Enabled[i];
        std::string e = RetentionTextError(static_cast<int32_t>(i + 1), Texts[i], required);
        if (!e.empty()) {
            SlotIndex = static_cast<int32_t>(i);
            ErrorText = std::move(e);
            return false;
        }
    }
    return true;
}

// Lists the recorders for which New can delete recordings that Old would have kept. An empty
// result means that nothing has to be confirmed.
std::string RetentionConfirmationText(const TZORAppConfig& New, const TZORAppConfig& Old)
{
    std::string text;
    for (size_t i = 0; i < New.Slots.size(); ++i) {
        const TRecorderSlotCfg& now = New.Slots[i];
        const TRecorderSlotCfg& before = Old.Slots[i];
        // A folder that changed under a kept retention has never been cleaned by this
        // recorder: its old recordings go just as with a new retention.
        const bool deletesMore = now.RetentionDays > 0 &&
                                 (before.RetentionDays <= 0 || now.RetentionDays < before.RetentionDays ||
                                  !IsSameFolder(now.OutputFolder, before.OutputFolder));
        // Going from 30 days to 10, or from 0 to 30, is listed; going from 10 to 30 is listed only
        // if the folder changed, and a new value of 0 never is.
        if (deletesMore)
            text += StrFormat("REC %zu: gravações com mais de %d dias serão apagadas da pasta:\r\n%s\r\n\r\n",
                              i + 1, now.RetentionDays, now.OutputFolder.c_str());
    }
    return text;
}

// Every check and the confirmation come before the first write, so a return up to there leaves the
// settings file and the configuration in use as they were. Saved tells the caller whether the file
// was written.
TZORSaveOutcome SaveSettings(TZORController& Controller, const TZORSettingsWindow& Window,
                             const TZORSettingsInput& Input)
{
    TZORSaveOutcome outcome;
    if (!Controller.LoadedOk())
        return outcome;
    IZORDialogs& dialogs = Window.Dialogs;
    const auto box = [&dialogs](const std::string& Text, TZORMsgKind Kind) {
        dialogs.ShowAppMessage(Text, Kind, ZOR_MB_OK);
    };
    const TZORAppConfig& newConfig = Input.New;

    // This happens before the checks, so the audio test is stopped even when the save is then
    // refused.
    Controller.StopAudioTest();

    std::array<bool, 3> enabled{};
    for (size_t i = 0; i < enabled.size(); ++i)
        enabled[i] = newConfig.Slots[i].Enabled;
    int32_t slot = -1;
    std::string e;
    if (!ValidateRetentionInputs(Input.RetentionTexts, enabled, slot, e)) {
        box(e, TZORMsgKind::Warning);
        outcome.RetentionFieldToFocus = slot;
        return outcome;
    }

    const bool busy = Controller.IsBusy();
    const TZORAppConfig old = Controller.Config(); // a copy: applying New overwrites the one in use
    // A running recorder blocks only a change of device or input; other settings can still be
    // saved meanwhile.
    if (busy && (!SameTextAscii(newConfig.AudioDeviceName, old.AudioDeviceName) ||
                 !SameTextAscii(newConfig.AudioInputName, old.AudioInputName))) {
        box(kDeviceLockedText, TZORMsgKind::Warning);
        return outcome;
    }
    if (!ValidateOutputFolders(newConfig, e) || !ValidateFolderConflicts(newConfig, FoldersInUse(newConfig), e)) {
        box(e, TZORMsgKind::Warning);
        return outcome;
    }
    // With no device listed (the audio module never came up, or nothing is plugged in) the
    // stored names are kept and the rest can still be saved.
    if (!Controller.Devices().Names.empty()) {
        int32_t device = -1, input = 0;
        if (!Controller.GetSelectedAudio(device, input, e)) {
            box(e, TZORMsgKind::Warning);
            return outcome;
        }
        TZORModules& m = Controller.Modules();
        // While recording the device is in use and is not validated.
        if (!busy && m.AudioValidateDevice && m.AudioValidateDevice(device, input) != 0) {
            box("Erro na validação do dispositivo de áudio:\r\n" + TZORModules::GetLastErrorText(m.AudioGetLastError),
                TZORMsgKind::Error);
            return outcome;
        }
    }

    // Asked last, so the user confirms a deletion only for settings that passed the checks. Any
    // answer other than yes abandons the whole save.
    const std::string confirm = RetentionConfirmationText(newConfig, old);
    if (!confirm.empty() &&
        dialogs.ShowAppMessage(confirm + "A exclusão é definitiva. Deseja continuar?", TZORMsgKind::Confirmation,
                               ZOR_MB_YESNO) != ZOR_MR_YES)
        return outcome;

    // Written before being applied: if the write fails, the program goes on with the old
    // configuration.
    if (!SaveAppConfig(Controller.Paths().IniPath, newConfig, e)) {
        box(e, TZORMsgKind::Error);
        return outcome;
    }
    // Set before applying, because the file already holds the new settings even if
    // ApplyNewSettings then fails.
    outcome.Saved = true;
    if (!Controller.ApplyNewSettings(old, newConfig, e)) {
        box(e, TZORMsgKind::Error);
        return outcome;
    }

    Window.View.ShowConfigInControls();
    Window.View.RefreshStatusDisplay();
    // An optional callback, reached only once the new settings are stored and applied. It precedes
    // the success box, so the cleanup does not wait for the user to close it.
    if (Window.RunRetentionCleanup)
        Window.RunRetentionCleanup();
    box("Configurações salvas com sucesso.", TZORMsgKind::Information);
    return outcome;
}
