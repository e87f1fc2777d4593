// The configuration shown in and read back from the settings controls, and the bit-rate
// lists those controls hold. ReadConfigFromControls makes no check: the save validates.
#pragma once

#include <cstdint>
#include <string_view>

#include "uConfigManager.h"
#include "uController.h"
#include "uMainControls.h"
#include "uStatusDisplay.h"

class QComboBox;
class QLabel;

// The 14 rates of BitrateChoices, as decimal text, in that order.
void FillBitrateCombo(QComboBox* Combo);
// Selects the item closest to Kbps (the earlier one on a tie).
void SelectBitrateItem(QComboBox* Combo, int32_t Kbps);
// The selected item's rate; 128 without a selection or for an item that is not a number.
int32_t GetSelectedBitrate(const QComboBox* Combo);

// A retention field's text: its whole number when it is one and greater than 0, else 0
// ("", "abc", "0", "-5", "1.5" and a number too large for 32 bits give 0).
int32_t RetentionDaysOfText(std::string_view Text);

// The text colour of a label (its window-text role), set only when it differs.
void SetLabelColor(QLabel* Label, const TZORRgb& Color);

// Config into the settings controls and the recorder panels (their idle texts). The device
// and input lists are not touched: they mirror the controller's audio lists.
void ShowConfigInControls(const TZORMainControls& C, const TZORAppConfig& Config);

// A configuration built from the controls: Current with every field that has a control
// replaced; the device and input names and indexes only when their list has a selection
// inside Devices / Inputs. A relative folder is taken inside AppDir, as the load does.
TZORAppConfig ReadConfigFromControls(const TZORMainControls& C, const TZORAppConfig& Current,
                                     const TZORAudioList& Devices, const TZORAudioList& Inputs,
                                     const std::string& AppDir);
