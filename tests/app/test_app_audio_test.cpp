// The audio test through the controller: it measures the selected input without recording
// or logging, stops for a start of recording, is refused while recording, and a device lost
// during it ends it with a warning box.
#include <gtest/gtest.h>

#include "uControllerHarness.h"
#include "uStatusDisplay.h"

namespace {

class ControllerAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(H.StartInitialized(error)) << error;
        ASSERT_TRUE(H.Dialogs.Boxes.empty());
        Lines = H.History().size();
    }
    int32_t AudioState()
    {
        int32_t state = -1;
        H.Modules().AudioGetState(&state);
        return state;
    }
    TControllerHarness H;
    size_t Lines = 0;
};

} // namespace

TEST_F(ControllerAudioTest, MeasuresWithoutRecordingAndGivesWayToARecording)
{
    H.C().BtnTestAudioClick();
    ASSERT_TRUE(H.C().AudioTestActive());
    EXPECT_TRUE(H.Router().AudioTest.load());
    EXPECT_TRUE(H.View.TestRunning);
    EXPECT_FALSE(H.C().RecordingActive());
    // The tone reaches the test bars.
    ASSERT_TRUE(H.WaitFor([&] {
        float pl = 0, pr = 0, l = -96, r = -96;
        return H.Modules().AudioGetLevels(&pl, &pr, &l, &r) == 0 && LevelViewFor(true, false, l, r).TestLeft > 0;
    }));
    // A second click ends it.
    H.C().BtnTestAudioClick();
    EXPECT_FALSE(H.C().AudioTestActive());
    EXPECT_FALSE(H.Router().AudioTest.load());
    EXPECT_FALSE(H.View.TestRunning);
    EXPECT_EQ(AudioState(), ZOR_AUDIO_STATE_IDLE);

    // A start while the test runs ends the test first.
    H.C().BtnTestAudioClick();
    ASSERT_TRUE(H.C().AudioTestActive());
    H.C().StartRecording();
    EXPECT_FALSE(H.C().AudioTestActive());
    EXPECT_TRUE(H.C().RecordingActive());
    EXPECT_TRUE(H.Dialogs.Boxes.empty());

    // While recording the test is refused.
    H.C().BtnTestAudioClick();
    ASSERT_EQ(H.Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(H.Dialogs.Boxes[0].Kind, TZORMsgKind::Information);
    EXPECT_EQ(H.Dialogs.Boxes[0].Text, "Para testar o áudio, primeiro pare todas as gravações.");
    EXPECT_FALSE(H.C().AudioTestActive());
    H.C().StopRecording(ZOR_STOP_REASON_USER);
    // No history line for a test: only the recording's own lines were added.
    for (size_t i = Lines; i < H.History().size(); ++i)
        EXPECT_EQ(H.History()[i].find("teste"), std::string::npos) << H.History()[i];
}

TEST_F(ControllerAudioTest, DeviceLostDuringTheTestEndsItWithAWarning)
{
    H.C().BtnTestAudioClick();
    ASSERT_TRUE(H.C().AudioTestActive());
    ASSERT_TRUE(H.Pulse.UnplugSource(TPulseFixture::ToneSourceName)) << H.Pulse.LastError();
    ASSERT_TRUE(H.WaitFor([&] { return !H.Dialogs.Boxes.empty(); }));
    ASSERT_EQ(H.Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(H.Dialogs.Boxes[0].Kind, TZORMsgKind::Warning);
    EXPECT_EQ(H.Dialogs.Boxes[0].Text, "O dispositivo de áudio foi desconectado durante o teste.");
    EXPECT_FALSE(H.C().AudioTestActive());
    EXPECT_FALSE(H.View.TestRunning);
    EXPECT_FALSE(H.C().IsBusy());
    EXPECT_EQ(H.History().size(), Lines);
    EXPECT_EQ(AudioState(), ZOR_AUDIO_STATE_IDLE);
}
