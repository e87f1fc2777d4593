// Slot records for the recorder module; see uRecorderSlotConfig.h.
#include "uRecorderSlotConfig.h"

#include "uZORStrings.h"

// Turns the configuration's slots into records for the recorder module and checks their bit rates;
// the check stops at the first refused rate and leaves its text in ErrorText, which stays empty on
// success. Slot must be below Config.Slots.size().
TZORRecorderConfig RecorderConfigFor(const TZORAppConfig& Config, size_t Slot)
{
    const TRecorderSlotCfg& slot = Config.Slots[Slot];
    TZORRecorderConfig record{};
    record.StructSize = sizeof(TZORRecorderConfig);
    record.Enabled = ZORBoolOf(Slot == 0 || slot.Enabled);
    record.SplitMinutes = slot.SplitMinutes;
    record.BitrateKbps = slot.BitrateKbps;
    CopyToWideBuffer(Utf8ToUtf16(slot.OutputFolder), record.OutputFolder, ZOR_FOLDER_CHARS);
    return record;
}

bool CheckSlotBitrates(const TZORAppConfig& Config, std::string& ErrorText)
{
    ErrorText.clear();
    for (size_t i = 0; i < Config.Slots.size(); ++i) {
        const int32_t kbps = Config.Slots[i].BitrateKbps;
        if (!IsValidBitrate(kbps)) {
            // Messages count recorders from 1, so index 0 is reported as 1.
            ErrorText = BitrateErrorText(static_cast<int>(i + 1), kbps);
            return false;
        }
    }
    return true;
}
