// What the recorder module is given for each slot: the record built from the configuration,
// and the check that every slot's bit rate is one the MP3 encoder takes. The module itself
// accepts anything from 32 to 320 kbit/s, so a rate between two of the encoder's would only
// fail once its writer runs; checking before any slot is configured keeps every start path
// from running such a recorder.
#pragma once

#include <cstddef>
#include <string>

#include "uConfigManager.h"
#include "uZORContracts.h"

// Zeroed record, size 1056, Enabled -1 for REC 1 or an enabled slot, the folder text as it
// is (not normalised), cut to 519 units and terminated.
TZORRecorderConfig RecorderConfigFor(const TZORAppConfig& Config, size_t Slot);

// True when the bit rate of every slot, enabled or not, is one of BitrateChoices; otherwise
// false with the configuration's own text for the first slot that is not.
bool CheckSlotBitrates(const TZORAppConfig& Config, std::string& ErrorText);
