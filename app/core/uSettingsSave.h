// The settings save behind both "Salvar" buttons, without widgets: the retention fields'
// texts checked first, then the device lock while recording, the folders, the device, a
// confirmation before a retention can delete recordings, the file, the modules, and a
// retention run at once. The window gathers the controls' values and forwards them here;
// every refusal is a box and ends the save with nothing written.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "uConfigManager.h"
#include "uController.h"
#include "uDialogSeam.h"
#include "uMainView.h"

// The verdict on one retention field's text (trimmed here) of recorder SlotNo 1..3: empty
// when accepted, otherwise the text the user is shown. Required: REC 1 or an enabled
// recorder. A whole number is an optional sign and decimal digits within 32 bits.
std::string RetentionTextError(int32_t SlotNo, std::string_view Text, bool Required);

// The three fields in order: false with the first failing recorder's index 0..2 and its
// text; true with SlotIndex -1 and no text.
bool ValidateRetentionInputs(const std::array<std::string, 3>& Texts, const std::array<bool, 3>& Enabled,
                             int32_t& SlotIndex, std::string& ErrorText);

// The confirmation a save asks before writing New over Old: one paragraph per recorder whose
// new retention can delete recordings that were kept so far (a retention set for the first
// time, shortened, or kept while the folder changed), enabled or not; empty when nothing
// needs asking.
std::string RetentionConfirmationText(const TZORAppConfig& New, const TZORAppConfig& Old);

// What the save gets from the window.
struct TZORSettingsInput {
    TZORAppConfig New;                         // ReadConfigFromControls
    std::array<std::string, 3> RetentionTexts; // the retention fields as typed, before committing
};

// What the save may ask of the window besides its boxes.
struct TZORSettingsWindow {
    IZORDialogs& Dialogs;
    IZORMainView& View;
    std::function<void()> RunRetentionCleanup;
};

// Result of a save.
struct TZORSaveOutcome {
    bool Saved = false;
    int32_t RetentionFieldToFocus = -1; // the recorder whose retention field was refused
};

// The whole save. Does nothing unless the modules loaded. Saved is true once the file and
// the controller hold the new settings (also when applying them to the modules failed).
TZORSaveOutcome SaveSettings(TZORController& Controller, const TZORSettingsWindow& Window,
                             const TZORSettingsInput& Input);
