// The device list through the controller with a real server: the configured name (ASCII
// case ignored, a later equal name wins), the saved index as fall-back, then the default
// device; keeping the shown device on a refill; unplugged devices not listed; no change of
// device while recording.
#include <gtest/gtest.h>

#include <algorithm>

#include "uControllerHarness.h"

namespace {

class ControllerAudioSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(H.Start(error)) << error;
        // Two sources that show the same name.
        ASSERT_TRUE(H.Pulse.AddPipeSource("zor_pipe_a", "Mesa")) << H.Pulse.LastError();
        ASSERT_TRUE(H.Pulse.AddPipeSource("zor_pipe_b", "Mesa")) << H.Pulse.LastError();
        H.Initialize();
        ASSERT_TRUE(H.Dialogs.Boxes.empty());
    }

    // The shown name of the selected device, "" for none.
    std::string Selected()
    {
        const TZORAudioList& d = H.C().Devices();
        return d.Selected < 0 ? std::string() : d.Names[static_cast<size_t>(d.Selected)];
    }
    int32_t ItemOf(const std::string& Name, bool Last = false)
    {
        const TZORAudioList& d = H.C().Devices();
        int32_t found = -1;
        for (size_t k = 0; k < d.Names.size(); ++k)
            if (d.Names[k] == Name && (found < 0 || Last))
                found = static_cast<int32_t>(k);
        return found;
    }
    void Select(const std::string& Name, int32_t FallbackIndex)
    {
        TZORAppConfig config = H.C().Config();
        config.AudioDeviceName = Name;
        config.AudioDeviceFallbackIndex = FallbackIndex;
        H.C().SetConfig(config);
        H.C().RefreshDeviceList(false);
    }

    TControllerHarness H;
};

} // namespace

TEST_F(ControllerAudioSelection, ConfiguredNameThenSavedIndexThenTheDefault)
{
    const TZORAudioList& d = H.C().Devices();
    ASSERT_EQ(d.Names.size(), d.Indices.size());
    const std::string tone = TPulseFixture::ToneSourceDescription;
    const std::string monitor = TPulseFixture::NullSinkMonitorDescription;
    ASSERT_GE(ItemOf(monitor), 0);
    const int32_t monitorIndex = d.Indices[static_cast<size_t>(ItemOf(monitor))];

    Select("MONITOR OF Saída", -1); // ASCII letters only are folded
    EXPECT_EQ(Selected(), monitor);
    Select("MONITOR OF SAÍDA", -1);
    EXPECT_EQ(Selected(), tone);
    Select("mesa", -1);
    EXPECT_EQ(d.Selected, ItemOf("Mesa", true)) << "the later of two equal names";
    EXPECT_NE(ItemOf("Mesa", true), ItemOf("Mesa"));
    Select("absent", monitorIndex);
    EXPECT_EQ(Selected(), monitor);
    Select("absent", 999);
    EXPECT_EQ(Selected(), tone);

    // A refill that keeps the selection keeps the shown device, not the configured one.
    ASSERT_TRUE(H.C().SelectDevice(ItemOf(monitor)));
    H.C().RefreshDeviceList(true);
    EXPECT_EQ(Selected(), monitor);
    int32_t device = -1, input = -1;
    std::string error;
    ASSERT_TRUE(H.C().GetSelectedAudio(device, input, error)) << error;
    EXPECT_EQ(device, monitorIndex);

    // An unplugged device is not listed.
    ASSERT_TRUE(H.Pulse.UnplugSource(TPulseFixture::NullSinkName)) << H.Pulse.LastError();
    ASSERT_TRUE(H.WaitFor([&] {
        H.C().RefreshDeviceList(true);
        return ItemOf(monitor) < 0;
    }));
    EXPECT_EQ(Selected(), tone);
    EXPECT_EQ(d.Names.size(), d.Indices.size());
}

TEST_F(ControllerAudioSelection, NoChangeOfDeviceWhileRecording)
{
    H.C().StartRecording();
    ASSERT_TRUE(H.C().RecordingActive());
    const int32_t before = H.C().Devices().Selected;
    const int32_t other = before == 0 ? 1 : 0;
    const long mirrored = H.View.Count("AudioListsChanged");
    EXPECT_FALSE(H.C().SelectDevice(other));
    EXPECT_EQ(H.C().Devices().Selected, before);
    EXPECT_EQ(H.View.Count("AudioListsChanged"), mirrored + 1); // the list shows it back
    ASSERT_EQ(H.Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(H.Dialogs.Boxes[0].Kind, TZORMsgKind::Warning);
    EXPECT_EQ(H.Dialogs.Boxes[0].Text, "Para alterar o dispositivo de áudio, primeiro pare todas as gravações.");
    EXPECT_FALSE(H.C().SelectInput(0));
    EXPECT_EQ(H.Dialogs.Boxes.size(), 2u);

    H.C().StopRecording(ZOR_STOP_REASON_USER);
    EXPECT_TRUE(H.C().SelectDevice(other));
    EXPECT_EQ(H.C().Devices().Selected, other);
    EXPECT_EQ(H.Dialogs.Boxes.size(), 2u);
}

// The configured device is not there: the program uses another one and says so once, naming
// both; a second listing says nothing more.
TEST(ControllerMissingDevice, IsSaidOnceWithTheOneInUse)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.StartInitialized(error, "[Audio]\r\nDispositivo=Mesa de som que não existe\r\n")) << error;
    const std::string line =
        std::string("Dispositivo de áudio configurado não encontrado: \"Mesa de som que não existe\". "
                    "Em uso: \"") +
        TPulseFixture::ToneSourceDescription + "\".";
    EXPECT_TRUE(h.HasHistory(line)) << line;
    h.C().RefreshDeviceList(false);
    const std::vector<std::string> lines = h.History();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1);

    // Configured and present: nothing of the kind.
    TControllerHarness present;
    ASSERT_TRUE(present.StartInitialized(error, std::string("[Audio]\r\nDispositivo=") +
                                                    TPulseFixture::ToneSourceDescription + "\r\n"))
        << error;
    EXPECT_TRUE(present.HistoryStarting("Dispositivo de áudio configurado não encontrado").empty());
}
