// A sound device lost while recording with two recorders: the open files are finished and
// reported, the program waits for the device and restarts by itself when it returns; after
// "Parar" during the wait nothing restarts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "uControllerHarness.h"
#include "uStatusDisplay.h"
#include "uZORErrors.h"

namespace {

constexpr char kLost[] = "Dispositivo de áudio desconectado.";
constexpr char kBack[] = "Dispositivo de áudio restabelecido.";

// Index of Line in Lines, or -1.
long IndexOf(const std::vector<std::string>& Lines, const std::string& Line)
{
    const auto it = std::find(Lines.begin(), Lines.end(), Line);
    return it == Lines.end() ? -1 : it - Lines.begin();
}

class ControllerDeviceLoss : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(H.StartInitialized(error)) << error;
        ASSERT_TRUE(H.Dialogs.Boxes.empty());
        TZORAppConfig config = H.C().Config();
        config.Slots[1].Enabled = true;
        config.Slots[1].RetentionDays = 7;
        H.C().SetConfig(config);
        H.C().StartRecording();
        ASSERT_TRUE(H.C().RecordingActive());
        ASSERT_TRUE(H.WaitFor([&] { return Created(1) == 1 && Created(2) == 1; }));
    }

    size_t Created(int N) { return H.HistoryStarting("REC " + std::to_string(N) + ": arquivo criado (").size(); }
    size_t Finished(int N)
    {
        return H.HistoryStarting("REC " + std::to_string(N) + ": arquivo finalizado (").size();
    }

    void UnplugAndWait()
    {
        ASSERT_TRUE(H.Pulse.UnplugSource(TPulseFixture::ToneSourceName)) << H.Pulse.LastError();
        ASSERT_TRUE(H.WaitFor([&] { return H.C().WaitingDeviceRestore() && Finished(1) == 1 && Finished(2) == 1; }));
    }

    TControllerHarness H;
};

} // namespace

TEST_F(ControllerDeviceLoss, OpenFilesAreFinishedAndRecordingRestartsWhenTheDeviceReturns)
{
    const std::vector<std::string> before = H.History();
    UnplugAndWait();

    // The loss lines first, then one finished line per file that was open.
    const std::vector<std::string> lines = H.History();
    const long lost = IndexOf(lines, kLost);
    ASSERT_GE(lost, static_cast<long>(before.size()));
    ASSERT_EQ(lines.size(), static_cast<size_t>(lost) + 4);
    EXPECT_EQ(lines[lost + 1], "Arquivos em andamento finalizados.");
    for (int n = 1; n <= 2; ++n) {
        const std::string created = H.HistoryStarting("REC " + std::to_string(n) + ": arquivo criado (")[0];
        const std::string finished = "REC " + std::to_string(n) + ": arquivo finalizado (" +
                                     created.substr(created.find('(') + 1);
        EXPECT_TRUE(lines[lost + 2] == finished || lines[lost + 3] == finished) << finished;
    }
    EXPECT_FALSE(H.C().RecordingActive());
    EXPECT_TRUE(H.C().IsBusy());
    EXPECT_FALSE(H.Router().Recording.load());
    EXPECT_EQ(H.Notifications,
              (std::vector<TNotification>{{"ZOR Ravelo",
                                           "Dispositivo de áudio desconectado. As gravações em andamento "
                                           "foram finalizadas com segurança.",
                                           ZOR_NOTIFY_ICON_WARNING}}));
    EXPECT_EQ(H.TrayUpdates.back(),
              (TTrayUpdate{ZOR_TRAY_STATE_ALERT, "ZOR Ravelo - Aguardando dispositivo de áudio"}));
    // Panels: REC 1 and the enabled REC 2 wait, REC 3 stays off.
    for (int32_t slot = 0; slot < 3; ++slot) {
        TZORRecorderSlotStatus status{};
        ASSERT_EQ(H.Modules().RecGetSlotStatus(slot, &status), ERR_OK);
        const bool enabled = H.C().Config().Slots[static_cast<size_t>(slot)].Enabled;
        EXPECT_STREQ(SlotStatusFor(slot, enabled, true, status.State).Text,
                     slot == 2 ? "Desativado" : "Aguardando")
            << slot;
    }

    ASSERT_TRUE(H.Pulse.PlugSource(TPulseFixture::ToneSourceName)) << H.Pulse.LastError();
    ASSERT_TRUE(H.WaitFor([&] { return H.C().RecordingActive(); }));
    const std::vector<std::string> after = H.History();
    const long back = IndexOf(after, kBack);
    ASSERT_GT(back, lost);
    ASSERT_GT(after.size(), static_cast<size_t>(back) + 1);
    EXPECT_EQ(after[back + 1], "Gravações reiniciadas.");
    EXPECT_FALSE(H.C().WaitingDeviceRestore());
    ASSERT_EQ(H.Notifications.size(), 2u);
    EXPECT_EQ(H.Notifications[1],
              (TNotification{"ZOR Ravelo",
                             "Dispositivo de áudio restabelecido. Gravações reiniciadas automaticamente.",
                             ZOR_NOTIFY_ICON_INFO}));
    EXPECT_EQ(H.TrayUpdates.back(), (TTrayUpdate{ZOR_TRAY_STATE_RECORDING, "ZOR Ravelo - Gravando"}));

    // New files from both recorders.
    ASSERT_TRUE(H.WaitFor([&] { return Created(1) == 2 && Created(2) == 2; }));
    EXPECT_EQ(ListMp3(H.RecFolder(1)).size(), 2u);
    EXPECT_EQ(ListMp3(H.RecFolder(2)).size(), 2u);

    // A second "device back" while recording again is ignored.
    AudioStatusCallback(4, 0, nullptr, nullptr);
    H.Pump(300);
    const std::vector<std::string> last = H.History();
    EXPECT_EQ(std::count(last.begin(), last.end(), std::string(kBack)), 1);
    EXPECT_TRUE(H.C().RecordingActive());
    EXPECT_EQ(H.Notifications.size(), 2u);
}

TEST_F(ControllerDeviceLoss, StopDuringTheWaitMeansNothingRestartsWhenTheDeviceReturns)
{
    UnplugAndWait();
    H.C().StopRecording(ZOR_STOP_REASON_USER);
    EXPECT_EQ(H.History().back(), "Gravações paradas.");
    EXPECT_FALSE(H.C().IsBusy());
    EXPECT_TRUE(H.C().UserStoppedManually());
    int32_t state = -1;
    ASSERT_EQ(H.Modules().AudioGetState(&state), ERR_OK);
    EXPECT_EQ(state, ZOR_AUDIO_STATE_IDLE); // the reconnect wait was cancelled

    const size_t lines = H.History().size();
    ASSERT_TRUE(H.Pulse.PlugSource(TPulseFixture::ToneSourceName)) << H.Pulse.LastError();
    H.Pump(3500); // the module would probe and report the device within about 1.5 s
    EXPECT_EQ(H.History().size(), lines);
    EXPECT_FALSE(H.HasHistory(kBack));
    EXPECT_FALSE(H.C().RecordingActive());
    EXPECT_EQ(ListMp3(H.RecFolder(1)).size(), 1u);
    EXPECT_EQ(H.Notifications.size(), 1u);
}

TEST_F(ControllerDeviceLoss, ARestartStepThatFailsLeavesTheProgramStoppedWithOneLine)
{
    UnplugAndWait();
    // REC 1's folder turns into a regular file while the device is away: the slot can no
    // longer be configured when it returns.
    const std::string folder = H.RecFolder(1);
    std::filesystem::rename(folder, folder + ".old");
    std::ofstream(folder) << "not a folder";
    const size_t lines = H.History().size();

    ASSERT_TRUE(H.Pulse.PlugSource(TPulseFixture::ToneSourceName)) << H.Pulse.LastError();
    const std::string prefix = "Falha ao reconfigurar gravadores após retorno do dispositivo: ";
    ASSERT_TRUE(H.WaitFor([&] { return !H.HistoryStarting(prefix).empty(); }));
    EXPECT_EQ(H.History().size(), lines + 1);
    EXPECT_GT(H.HistoryStarting(prefix)[0].size(), prefix.size()) << "the module's text follows";
    EXPECT_FALSE(H.C().IsBusy());
    EXPECT_TRUE(H.Dialogs.Boxes.empty());
    EXPECT_EQ(H.Notifications.size(), 1u);
    EXPECT_EQ(H.TrayUpdates.back().State, ZOR_TRAY_STATE_STOPPED);

    // No further attempt: the user starts again with "Iniciar".
    H.Pump(2000);
    EXPECT_EQ(H.History().size(), lines + 1);
    EXPECT_FALSE(H.C().RecordingActive());
}

// The device is lost right after the start, before any audio reached the recorder: the file
// it had opened holds no sample and is removed; the history says so instead of calling it
// finished.
TEST(ControllerDeviceLossAtStart, AFileWithoutAudioIsRemovedAndNeverCalledFinished)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.Start(error)) << error;
    ASSERT_TRUE(h.Pulse.AddPipeSource("zor_silent", "Silent pipe")) << h.Pulse.LastError();
    h.WriteIni("[Audio]\r\nDispositivo=Silent pipe\r\n");
    h.Initialize();
    ASSERT_TRUE(h.Dialogs.Boxes.empty());
    h.C().StartRecording();
    ASSERT_TRUE(h.C().RecordingActive());
    ASSERT_TRUE(h.WaitFor([&] { return !h.HistoryStarting("REC 1: arquivo criado (").empty(); }));
    // Nothing was written into the pipe: the recorder has had no audio.
    ASSERT_TRUE(h.Pulse.UnplugSource("zor_silent")) << h.Pulse.LastError();
    const std::string created = h.HistoryStarting("REC 1: arquivo criado (")[0];
    const std::string removed = "REC 1: arquivo sem áudio removido (" + created.substr(created.find('(') + 1);
    ASSERT_TRUE(h.WaitFor([&] { return h.C().WaitingDeviceRestore() && h.HasHistory(removed); })) << removed;
    EXPECT_TRUE(h.HistoryStarting("REC 1: arquivo finalizado (").empty());
    EXPECT_TRUE(ListMp3(h.RecFolder(1)).empty());
    h.C().StopRecording(0);
}
