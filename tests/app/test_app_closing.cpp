// Closing the window and the end of the session: stopped it closes at once, busy it asks and
// only "Finalizar gravações e sair" stops the recordings; the session end never asks.
#include <gtest/gtest.h>

#include <algorithm>

#include "uControllerHarness.h"
#include "uZORErrors.h"

namespace {

class ControllerClosing : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(H.StartInitialized(error)) << error;
        ASSERT_TRUE(H.Dialogs.Boxes.empty());
    }
    // The last N history lines.
    std::vector<std::string> Last(size_t N)
    {
        const std::vector<std::string> all = H.History();
        return {all.end() - static_cast<long>(std::min(N, all.size())), all.end()};
    }
    // Every file the recordings opened is closed in the history (finished, or removed when it
    // held no audio), after "Gravações paradas." and before LastLine, which ends it.
    void ExpectFilesClosedBefore(const std::string& LastLine)
    {
        const std::vector<std::string> all = H.History();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back(), LastLine);
        const auto stopped = std::find(all.begin(), all.end(), "Gravações paradas.");
        ASSERT_NE(stopped, all.end());
        int created = 0, closed = 0;
        for (auto it = all.begin(); it != all.end(); ++it) {
            created += it->rfind("REC 1: arquivo criado (", 0) == 0;
            const bool closes = it->rfind("REC 1: arquivo finalizado (", 0) == 0 ||
                                it->rfind("REC 1: arquivo sem áudio removido (", 0) == 0;
            EXPECT_TRUE(!closes || it > stopped) << *it;
            closed += closes;
        }
        EXPECT_GE(created, 1);
        EXPECT_EQ(closed, created);
    }
    TControllerHarness H;
};

using TLines = std::vector<std::string>;

} // namespace

TEST_F(ControllerClosing, StoppedOrTestingClosesWithoutAsking)
{
    H.C().BtnTestAudioClick();
    ASSERT_TRUE(H.C().AudioTestActive());
    EXPECT_TRUE(H.C().FormCloseQuery());
    EXPECT_EQ(H.Dialogs.CloseAsked, 0);
    EXPECT_FALSE(H.C().AudioTestActive());
    int32_t state = -1;
    ASSERT_EQ(H.Modules().AudioGetState(&state), ERR_OK);
    EXPECT_EQ(state, ZOR_AUDIO_STATE_IDLE); // the test capture was stopped
    EXPECT_EQ(Last(2), (TLines{"Software iniciado.", "Software encerrado."}));
}

TEST_F(ControllerClosing, RecordingOrWaitingAsksAndOnlyYesStops)
{
    H.C().StartRecording();
    ASSERT_TRUE(H.C().RecordingActive());
    const size_t lines = H.History().size();
    H.Dialogs.CloseAnswers = {false};
    EXPECT_FALSE(H.C().FormCloseQuery());
    EXPECT_EQ(H.Dialogs.CloseAsked, 1);
    EXPECT_TRUE(H.C().RecordingActive());
    EXPECT_EQ(H.History().size(), lines);

    H.Dialogs.CloseAnswers = {true};
    EXPECT_TRUE(H.C().FormCloseQuery());
    EXPECT_EQ(H.Dialogs.CloseAsked, 2);
    EXPECT_FALSE(H.C().RecordingActive());
    ExpectFilesClosedBefore("Software encerrado.");

    // Waiting for a lost device counts as busy too.
    H.C().StartRecording();
    ASSERT_TRUE(H.C().RecordingActive());
    ASSERT_TRUE(H.Pulse.UnplugSource(TPulseFixture::ToneSourceName)) << H.Pulse.LastError();
    ASSERT_TRUE(H.WaitFor([&] { return H.C().WaitingDeviceRestore(); }));
    // The loss closed the open file; its line is in before the close is asked.
    ASSERT_TRUE(H.WaitFor([&] {
        return H.HistoryStarting("REC 1: arquivo criado (").size() ==
               H.HistoryStarting("REC 1: arquivo finalizado (").size() +
                   H.HistoryStarting("REC 1: arquivo sem áudio removido (").size();
    }));
    H.Dialogs.CloseAnswers = {false, true};
    EXPECT_FALSE(H.C().FormCloseQuery());
    EXPECT_TRUE(H.C().WaitingDeviceRestore());
    EXPECT_TRUE(H.C().FormCloseQuery());
    EXPECT_EQ(H.Dialogs.CloseAsked, 4);
    EXPECT_FALSE(H.C().IsBusy());
    EXPECT_EQ(Last(2), (TLines{"Gravações paradas.", "Software encerrado."}));
}

TEST_F(ControllerClosing, SessionEndStopsWithoutAskingAndTheCloseNeedsNoMore)
{
    H.C().StartRecording();
    ASSERT_TRUE(H.C().RecordingActive());
    H.C().EndSession(kSessionEndLine);
    EXPECT_FALSE(H.C().RecordingActive());
    EXPECT_TRUE(H.C().ShutdownConfirmed());
    EXPECT_EQ(H.Dialogs.CloseAsked, 0);
    EXPECT_TRUE(H.Dialogs.Boxes.empty());
    EXPECT_EQ(H.Dialogs.Dismissed, 1);
    ExpectFilesClosedBefore("Software encerrado (fim da sessão).");
    // The files the stop closed are complete on disk.
    TZORRecorderSlotStatus status{};
    ASSERT_EQ(H.Modules().RecGetSlotStatus(0, &status), ERR_OK);
    EXPECT_EQ(status.State, ZOR_REC_STATE_STOPPED);

    const size_t lines = H.History().size();
    EXPECT_TRUE(H.C().FormCloseQuery());
    EXPECT_EQ(H.Dialogs.CloseAsked, 0);
    EXPECT_EQ(H.History().size(), lines);
}
