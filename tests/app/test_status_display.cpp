// What the window shows, without a window: time and level formatting, the tray table, the
// recorder panel rule, the level bars and labels, the test widgets and the buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "uLoudnessView.h"
#include "uStatusDisplay.h"
#include "uTestLocale.h"

TEST(StatusDisplay, FormatMinSec)
{
    const struct {
        int32_t Seconds;
        const char* Text;
    } cases[] = {{0, "00:00"}, {65, "01:05"}, {300, "05:00"}, {3599, "59:59"},
                 {3600, "60:00"}, {6000, "100:00"}, {-5, "00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatMinSec(c.Seconds), c.Text) << c.Seconds;
}

TEST(StatusDisplay, DbfsToPercentIsLinearOverTheTopSixtyDbWithHalvesToEven)
{
    const struct {
        float Level;
        int32_t Percent;
    } cases[] = {
        {-60.0f, 0}, {-61.0f, 0}, {-96.0f, 0}, {0.0f, 100}, {1.0f, 100}, {-30.0f, 50}, {-15.0f, 75},
        // Exact halves: -58.5 is 2.5, -55.5 is 7.5, -52.5 is 12.5, -49.5 is 17.5.
        {-58.5f, 2}, {-55.5f, 8}, {-52.5f, 12}, {-49.5f, 18},
        // -59.7 as a float is just below -59.7, so its 0.49999... rounds down.
        {-59.7f, 0}, {-59.4f, 1}, {-0.1f, 100}, {-0.4f, 99},
        {std::nanf(""), 0}, {-INFINITY, 0}, {INFINITY, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DbfsToPercent(c.Level), c.Percent) << c.Level;
}

TEST(StatusDisplay, TrayStateTableIsTestedInOrder)
{
    const struct {
        bool Waiting, Recording, Alert;
        int32_t State;
        const char* Tip;
        uint32_t Failed = 0;
    } cases[] = {
        // Waiting wins over everything, even a stale alert flag.
        {true, false, false, 2, "ZOR Ravelo - Aguardando dispositivo de áudio"},
        {true, true, true, 2, "ZOR Ravelo - Aguardando dispositivo de áudio"},
        {false, true, true, 2, "ZOR Ravelo - Alerta: baixo nível de áudio"},
        {false, true, false, 1, "ZOR Ravelo - Gravando"},
        // An alert without recording is not shown: stopping turns the icon red.
        {false, false, true, 0, "ZOR Ravelo - Parado"},
        {false, false, false, 0, "ZOR Ravelo - Parado"},
        // Recorders that cannot write are named, ahead of an alert; waiting still wins, and
        // stopped they are not shown.
        {false, true, true, 2, "ZOR Ravelo - Falha ao gravar: REC 1, REC 3", 0b101},
        {false, true, false, 2, "ZOR Ravelo - Falha ao gravar: REC 2", 0b010},
        {true, false, false, 2, "ZOR Ravelo - Aguardando dispositivo de áudio", 0b001},
        {false, false, false, 0, "ZOR Ravelo - Parado", 0b001},
    };
    for (const auto& c : cases) {
        const TZORTrayView tray = TrayViewFor(c.Waiting, c.Recording, c.Alert, c.Failed);
        EXPECT_EQ(tray.State, c.State) << c.Waiting << c.Recording << c.Alert << c.Failed;
        EXPECT_EQ(tray.Tip, c.Tip);
    }
}

TEST(StatusDisplay, SlotPanelFollowsTheWaitThenTheModuleState)
{
    const struct {
        int Slot;
        bool Enabled, Waiting;
        int32_t State;
        const char* Text;
        TZORRgb Color;
    } cases[] = {
        {0, false, false, ZOR_REC_STATE_RECORDING, "Gravando", ZOR_COLOR_GREEN},
        {1, false, false, ZOR_REC_STATE_DISABLED, "Desativado", ZOR_COLOR_GREY},
        // Enabled, but left unconfigured by a refused start-up check: not "off".
        {1, true, false, ZOR_REC_STATE_DISABLED, "Aguardando", ZOR_COLOR_AMBER},
        {0, false, false, ZOR_REC_STATE_DISABLED, "Aguardando", ZOR_COLOR_AMBER},
        {2, true, false, ZOR_REC_STATE_STOPPED, "Aguardando", ZOR_COLOR_AMBER},
        {1, true, false, ZOR_REC_STATE_ERROR, "Erro", ZOR_COLOR_RED},
        {1, true, false, 7, "Aguardando", ZOR_COLOR_AMBER},
        // While waiting for the device: REC 1 and every enabled recorder wait, whatever the
        // module reports; a disabled one keeps its own state.
        {0, false, true, ZOR_REC_STATE_RECORDING, "Aguardando", ZOR_COLOR_AMBER},
        {1, true, true, ZOR_REC_STATE_ERROR, "Aguardando", ZOR_COLOR_AMBER},
        {2, false, true, ZOR_REC_STATE_DISABLED, "Desativado", ZOR_COLOR_GREY},
        {2, false, true, ZOR_REC_STATE_ERROR, "Erro", ZOR_COLOR_RED},
    };
    for (const auto& c : cases) {
        const TZORSlotStatusView view = SlotStatusFor(c.Slot, c.Enabled, c.Waiting, c.State);
        EXPECT_STREQ(view.Text, c.Text) << c.Slot << c.Enabled << c.Waiting << c.State;
        EXPECT_EQ(view.Color, c.Color) << c.Text;
    }
    EXPECT_STREQ(SlotIdleStatusFor(0, false).Text, "Aguardando");
    EXPECT_STREQ(SlotIdleStatusFor(1, true).Text, "Aguardando");
    EXPECT_EQ(SlotIdleStatusFor(2, false).Color, ZOR_COLOR_GREY);
}

TEST(StatusDisplay, CounterAndMetaTexts)
{
    EXPECT_EQ(SlotCounterText(65, 300), "01:05 / 05:00");
    EXPECT_EQ(SlotCounterText(-1, 3600), "00:00 / 60:00");
    EXPECT_EQ(SlotIdleCounterText(5), "00:00 / 05:00");
    EXPECT_EQ(SlotIdleCounterText(60), "00:00 / 60:00");
    EXPECT_EQ(SlotMetaText(128, 5), "128 kbps  \u2022  5 min");
}

TEST(StatusDisplay, LevelLabelsUseTheEnvironmentsSeparatorExceptTheIdleText)
{
    {
        const TLocaleEnv env("pt_BR.UTF-8");
        EXPECT_EQ(DbfsLabelText(-12.34f), "-12,3 dBFS");
        const TZORLevelView recording = LevelViewFor(false, true, -30.0f, -15.0f);
        EXPECT_EQ(recording.MainLeft, 50);
        EXPECT_EQ(recording.MainRight, 75);
        EXPECT_EQ(recording.MainLeftText, "-30,0 dBFS");
        EXPECT_TRUE(recording.MainLive);
        EXPECT_FALSE(recording.TestBarsSet);
        const TZORLevelView testing = LevelViewFor(true, true, -30.0f, -15.0f);
        EXPECT_EQ(testing.TestLeftText, "-30,0 dBFS") << "the test bars get their figure too";
        EXPECT_EQ(testing.TestRightText, "-15,0 dBFS");
        const TZORLevelView stopped = LevelViewFor(false, false, -30.0f, -15.0f);
        EXPECT_EQ(stopped.MainLeft, 0);
        EXPECT_EQ(stopped.MainRightText, "-96.0 dBFS");
        EXPECT_FALSE(stopped.MainLive);
        EXPECT_EQ(stopped.TestLeftText, "-96.0 dBFS");
    }
    const TLocaleEnv env("C");
    EXPECT_EQ(DbfsLabelText(-12.34f), "-12.3 dBFS");
    EXPECT_EQ(DbfsLabelText(-0.04f), "0.0 dBFS");
    // During the audio test only the test bars move; the main ones rest at the idle text.
    const TZORLevelView test = LevelViewFor(true, false, -30.0f, 0.0f);
    EXPECT_TRUE(test.TestBarsSet);
    EXPECT_EQ(test.TestLeft, 50);
    EXPECT_EQ(test.TestRight, 100);
    EXPECT_EQ(test.MainLeft, 0);
    EXPECT_EQ(test.MainLeftText, ZOR_DBFS_IDLE_TEXT);
    EXPECT_FALSE(test.MainLive);
    EXPECT_EQ(test.TestRightText, "0.0 dBFS");
}

TEST(StatusDisplay, AudioTestWidgetsAndButtons)
{
    EXPECT_STREQ(AudioTestViewFor(true).Caption, "Parar teste");
    EXPECT_STREQ(AudioTestViewFor(true).StateText, "Testando áudio...");
    EXPECT_EQ(AudioTestViewFor(true).StateColor, ZOR_COLOR_GREEN);
    EXPECT_STREQ(AudioTestViewFor(false).Caption, "Testar áudio");
    EXPECT_STREQ(AudioTestViewFor(false).StateText, "Teste inativo");
    EXPECT_EQ(AudioTestViewFor(false).StateColor, ZOR_COLOR_GREY);

    const struct {
        bool Loaded, Busy;
        TZORControlStates States;
    } cases[] = {
        {true, false, {true, false, true}},
        {true, true, {false, true, false}},
        {false, false, {false, false, false}},
        {false, true, {false, true, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlStatesFor(c.Loaded, c.Busy), c.States) << c.Loaded << c.Busy;
}

TEST(StatusDisplay, LoudnessFiguresOfTheMainPage)
{
    const TLocaleEnv env("pt_BR.UTF-8");
    const struct {
        bool Usable, Measuring;
        float ShortTerm, Segment;
        TZORLoudnessView View;
    } cases[] = {
        {true, true, -23.04f, -22.96f, {"Curto prazo (3 s): -23,0 LUFS", "Integrado do arquivo atual: -23,0 LUFS"}},
        // Digital silence, and a file too young for its first gated block.
        {true, true, -INFINITY, -INFINITY, {"Curto prazo (3 s): -\u221e LUFS", "Integrado do arquivo atual: -\u221e LUFS"}},
        // The weighting filters decaying after programme, then a very quiet but real signal.
        {true, true, -1677.9f, -119.9f, {"Curto prazo (3 s): -\u221e LUFS", "Integrado do arquivo atual: -119,9 LUFS"}},
        // Not recording: nothing to show, whatever the last values were.
        {true, false, -23.0f, -23.0f, {"Curto prazo (3 s): -- LUFS", "Integrado do arquivo atual: -- LUFS"}},
        {true, true, NAN, -14.25f, {"Curto prazo (3 s): -- LUFS", "Integrado do arquivo atual: -14,3 LUFS"}},
        {false, true, -23.0f, -23.0f, {"Loudness: registro indisponível (veja o histórico)", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoudnessViewFor(c.Usable, c.Measuring, c.ShortTerm, c.Segment), c.View) << c.View.ShortTermText;
}
