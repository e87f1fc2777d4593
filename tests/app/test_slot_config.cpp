// The records the recorder slots are configured with, and the refusal of a bit rate the
// encoder cannot take before any slot is configured.
#include <gtest/gtest.h>

#include <string>

#include "uRecorderSlotConfig.h"
#include "uZORStrings.h"

TEST(SlotConfig, RecordCarriesTheSlotAsConfigured)
{
    TZORAppConfig config = DefaultAppConfig("/prog");
    config.Slots[0].Enabled = false; // REC 1 is always on
    config.Slots[1] = {true, 7, 64, "  relative/REC2 ", 3, ""};
    config.Slots[2].OutputFolder = std::string(600, 'x');

    const TZORRecorderConfig rec1 = RecorderConfigFor(config, 0);
    EXPECT_EQ(rec1.StructSize, 1056u);
    EXPECT_EQ(rec1.Enabled, ZOR_TRUE);
    EXPECT_EQ(rec1.SplitMinutes, 5);
    EXPECT_EQ(rec1.BitrateKbps, 128);
    EXPECT_EQ(WideToString(rec1.OutputFolder, ZOR_FOLDER_CHARS), u"/prog/Gravacoes/REC1");

    const TZORRecorderConfig rec2 = RecorderConfigFor(config, 1);
    EXPECT_EQ(rec2.Enabled, ZOR_TRUE);
    EXPECT_EQ(rec2.SplitMinutes, 7);
    EXPECT_EQ(rec2.BitrateKbps, 64);
    // The folder goes as written; the module trims it.
    EXPECT_EQ(WideToString(rec2.OutputFolder, ZOR_FOLDER_CHARS), u"  relative/REC2 ");

    const TZORRecorderConfig rec3 = RecorderConfigFor(config, 2);
    EXPECT_EQ(rec3.Enabled, ZOR_FALSE);
    EXPECT_EQ(WideToString(rec3.OutputFolder, ZOR_FOLDER_CHARS).size(), 519u);
    EXPECT_EQ(rec3.OutputFolder[519], u'\0');
}

TEST(SlotConfig, BitRatesOutsideTheEncodersListAreRefusedWithTheLoadText)
{
    const struct {
        int32_t Rec1, Rec2, Rec3;
        bool Ok;
        const char* Text;
    } cases[] = {
        {128, 128, 128, true, ""},
        {32, 320, 40, true, ""},
        {100, 128, 128, false, "REC 1: qualidade MP3 inválida (100 kbps). Deve estar entre 32 e 320."},
        // A disabled recorder's rate is checked too, as the module checks every slot's range.
        {128, 128, 144, false, "REC 3: qualidade MP3 inválida (144 kbps). Deve estar entre 32 e 320."},
        {128, 31, 321, false, "REC 2: qualidade MP3 inválida (31 kbps). Deve estar entre 32 e 320."},
        {128, 0, 128, false, "REC 2: qualidade MP3 inválida (0 kbps). Deve estar entre 32 e 320."},
    };
    for (const auto& c : cases) {
        TZORAppConfig config = DefaultAppConfig("/prog");
        config.Slots[0].BitrateKbps = c.Rec1;
        config.Slots[1].BitrateKbps = c.Rec2;
        config.Slots[2].BitrateKbps = c.Rec3;
        std::string error = "stale";
        EXPECT_EQ(CheckSlotBitrates(config, error), c.Ok) << c.Rec1 << " " << c.Rec2 << " " << c.Rec3;
        EXPECT_EQ(error, c.Text);
    }
}
