// The start-up sequence with the real modules: the first history line, the validation box
// that blocks the automatic start, the automatic start when configured and the tray when
// started by the session.
#include <gtest/gtest.h>

#include <algorithm>

#include "uControllerHarness.h"

namespace {

// Each test builds its own harness, supplies INI text, runs the initialisation and then reads what
// the harness collected: history lines, dialog boxes, view calls and tray updates. Where the INI
// asks for the automatic start, RecordingActive afterwards tells whether validation let it
// through. The last test calls Start, WriteIni and Initialize one by one, because it has to choose
// the session flag itself.
constexpr char kNoDevice[] = "Nenhum dispositivo de áudio disponível ou selecionado.";
// Ends with a blank line, since the validation text is appended directly after it in the box.
constexpr char kBlocked[] =
    "Foram encontrados problemas nas configurações iniciais. O início automático das gravações foi "
    "bloqueado:\r\n\r\n";

} // namespace

// Without the automatic start (with it, the start waits for a device: see below).
TEST(ControllerStartup, WithoutAnyDeviceTheStartIsBlockedAndEveryAttemptSaysSo)
{
    TPulseFixture::TOptions noDevices;
    noDevices.ToneSource = false;
    noDevices.NullSink = false;
    noDevices.ToneIsDefault = false;
    TControllerHarness h(noDevices);
    std::string error;
    ASSERT_TRUE(h.StartInitialized(error, "[Geral]\r\nIniciarGravacoesAoAbrir=0\r\n")) << error;

    ASSERT_FALSE(h.History().empty());
    EXPECT_EQ(h.History().front(), "Software iniciado.");
    EXPECT_TRUE(h.HasHistory(std::string("Falha na validação inicial: ") + kNoDevice));
    ASSERT_EQ(h.Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(h.Dialogs.Boxes[0].Kind, TZORMsgKind::Warning);
    EXPECT_EQ(h.Dialogs.Boxes[0].Text, std::string(kBlocked) + kNoDevice);
    EXPECT_FALSE(h.C().RecordingActive());
    EXPECT_TRUE(h.C().Devices().Names.empty());
    EXPECT_EQ(h.C().Devices().Selected, -1);
    EXPECT_EQ(h.View.Count("StartRefreshTimer"), 1);
    EXPECT_FALSE(h.HasHistory("Gravações iniciadas."));

    // "Iniciar": an error box and the same text after the start prefix.
    h.C().StartRecording();
    ASSERT_EQ(h.Dialogs.Boxes.size(), 2u);
    EXPECT_EQ(h.Dialogs.Boxes[1].Kind, TZORMsgKind::Error);
    EXPECT_EQ(h.Dialogs.Boxes[1].Text, kNoDevice);
    EXPECT_TRUE(h.HasHistory(std::string("Erro ao iniciar gravações: ") + kNoDevice));
    EXPECT_FALSE(h.C().RecordingActive());

    // "Testar áudio": a warning box, no test, no history line.
    const size_t lines = h.History().size();
    h.C().BtnTestAudioClick();
    ASSERT_EQ(h.Dialogs.Boxes.size(), 3u);
    EXPECT_EQ(h.Dialogs.Boxes[2].Kind, TZORMsgKind::Warning);
    EXPECT_EQ(h.Dialogs.Boxes[2].Text, kNoDevice);
    EXPECT_FALSE(h.C().AudioTestActive());
    EXPECT_FALSE(h.Router().AudioTest.load());
    EXPECT_EQ(h.History().size(), lines);
}

TEST(ControllerStartup, ConfiguredAutomaticStartRecordsFromTheDefaultDevice)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.StartInitialized(error, "[Geral]\r\nIniciarGravacoesAoAbrir=1\r\n")) << error;

    EXPECT_TRUE(h.Dialogs.Boxes.empty());
    ASSERT_GE(h.C().Devices().Selected, 0);
    EXPECT_EQ(h.C().Devices().Names[static_cast<size_t>(h.C().Devices().Selected)],
              TPulseFixture::ToneSourceDescription);
    EXPECT_TRUE(h.C().RecordingActive());
    EXPECT_TRUE(h.Router().Recording.load());
    EXPECT_EQ(h.View.Count("ShowMainPage"), 1);
    ASSERT_FALSE(h.TrayUpdates.empty());
    EXPECT_EQ(h.TrayUpdates.back(), (TTrayUpdate{ZOR_TRAY_STATE_RECORDING, "ZOR Ravelo - Gravando"}));

    ASSERT_TRUE(h.WaitFor([&] { return !h.HistoryStarting("REC 1: arquivo criado (").empty(); }));
    const std::vector<std::string> lines = h.History();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Software iniciado.");
    EXPECT_EQ(lines[1], "Gravações iniciadas.");
    EXPECT_EQ(lines[2].rfind("REC 1: arquivo criado (", 0), 0u) << lines[2];
    EXPECT_EQ(h.View.Count("HideToTray"), 0);
}

TEST(ControllerStartup, ZeroRetentionInTheFileIsLoggedAndBlocksTheAutomaticStart)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.StartInitialized(error, "[REC1]\r\nRetencaoDias=0\r\n[Geral]\r\nIniciarGravacoesAoAbrir=1\r\n")) << error;

    // The same zero is reported twice in different words: "informe" in this load error, "coloque"
    // in the validation box below.
    EXPECT_TRUE(h.HasHistory("Erro de configuração INI: REC 1: informe 1 dia ou mais para manter as "
                             "gravações (não pode ser zero)."));
    ASSERT_EQ(h.Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(h.Dialogs.Boxes[0].Text,
              std::string(kBlocked) + "REC 1: coloque 1 dia ou mais para manter as gravações (não pode ser zero).");
    EXPECT_FALSE(h.C().RecordingActive());
}

// Values the modules would refuse, a disabled detector's among them: logged, replaced by
// their defaults, and the automatic start records; an off detector's values set later (not
// through the file) do not stop a start either.
TEST(ControllerStartup, ValuesTheModulesWouldRefuseAreLoggedAndRecordingStartsAllTheSame)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.StartInitialized(error,
                                   "[REC1]\r\nDivisaoMinutos=61\r\n[Detector]\r\nAtivo=0\r\nLimiteDbfs=5\r\n"
                                   "ToleranciaSegundos=0\r\n[Geral]\r\nIniciarGravacoesAoAbrir=1\r\n"))
        << error;
    // One history record; its lines after the first stand alone in the file.
    const std::vector<std::string> lines = h.History();
    const auto at =
        std::find(lines.begin(), lines.end(),
                  "Erro de configuração INI: REC 1: tempo de divisão inválido (61 min). Deve estar entre 1 "
                  "e 60.");
    ASSERT_NE(at, lines.end());
    ASSERT_GE(lines.end() - at, 4);
    EXPECT_EQ(at[1], "Detector: nível limite inválido (5 dBFS).");
    EXPECT_EQ(at[2], "Detector: tempo de tolerância inválido (0 s).");
    EXPECT_EQ(at[3], "Os valores fora do intervalo foram substituídos pelos padrões.");
    EXPECT_TRUE(h.Dialogs.Boxes.empty()) << h.Dialogs.Boxes.front().Text;
    EXPECT_TRUE(h.C().RecordingActive());
    EXPECT_TRUE(h.HistoryStarting("Falha ao aplicar configuração inicial").empty());
    EXPECT_EQ(h.C().Config().Slots[0].SplitMinutes, 5);
    h.C().StopRecording(0);

    TZORAppConfig off = h.C().Config();
    off.DetectorThresholdDbfs = 5;
    off.DetectorToleranceSeconds = 0;
    h.C().SetConfig(off);
    h.C().StartRecording();
    EXPECT_TRUE(h.C().RecordingActive()) << (h.Dialogs.Boxes.empty() ? "" : h.Dialogs.Boxes.back().Text);
    h.C().StopRecording(0);
}

TEST(ControllerStartup, StartedBySessionWithStartMinimisedGoesToTheTray)
{
    // A new harness per pass starts the HideToTray count at zero; with the same INI, only the
    // session flag differs.
    for (const bool bySession : {true, false}) {
        TControllerHarness h;
        std::string error;
        ASSERT_TRUE(h.Start(error)) << error;
        h.WriteIni("[Geral]\r\nIniciarMinimizadoBandeja=1\r\n");
        h.Initialize(bySession);
        EXPECT_EQ(h.C().StartedByWindows(), bySession);
        EXPECT_EQ(h.View.Count("HideToTray"), bySession ? 1 : 0) << bySession;
        EXPECT_FALSE(h.C().RecordingActive());
    }
}

// No sound server at the start, the automatic start set: one line and no box; the devices are
// listed again at each tick. The configured device gets a moment after another one appeared
// (here longer than the test); once it is there the recordings start from it. Without that
// moment another device is taken, and the missing one is said.
TEST(ControllerStartup, WithoutASoundServerTheAutomaticStartWaitsForItAndTheConfiguredDevice)
{
    const std::string ini = "[Audio]\r\nDispositivo=Mesa tardia\r\n[Geral]\r\nIniciarGravacoesAoAbrir=1\r\n";
    const std::string waiting =
        "Aguardando o servidor de som e o dispositivo de áudio \"Mesa tardia\" para iniciar as gravações.";
    const std::string missing = "Dispositivo de áudio configurado não encontrado: \"Mesa tardia\".";
    for (const bool longMoment : {true, false}) {
        SCOPED_TRACE(longMoment ? "the configured device comes" : "another device is taken");
        const int64_t grace = longMoment ? 600000 : 0;
        TControllerHarness h;
        std::string error;
        ASSERT_TRUE(h.Start(error)) << error;
        ASSERT_TRUE(h.Pulse.KillServer()) << h.Pulse.LastError();
        h.WriteIni(ini);
        h.Initialize();
        EXPECT_TRUE(h.Dialogs.Boxes.empty()) << h.Dialogs.Boxes.front().Text;
        EXPECT_TRUE(h.HasHistory(waiting));
        EXPECT_TRUE(h.C().WaitingForDevice());
        h.C().DeviceWaitTick(grace);
        EXPECT_FALSE(h.C().RecordingActive());

        ASSERT_TRUE(h.Pulse.RestartServer()) << h.Pulse.LastError();
        if (longMoment) {
            ASSERT_TRUE(h.WaitFor([&] {
                h.C().DeviceWaitTick(grace);
                return !h.C().Devices().Names.empty();
            }));
            EXPECT_FALSE(h.C().RecordingActive());
            ASSERT_TRUE(h.Pulse.AddPipeSource("zor_late", "Mesa tardia")) << h.Pulse.LastError();
        }
        ASSERT_TRUE(h.WaitFor([&] {
            h.C().DeviceWaitTick(grace);
            return h.C().RecordingActive();
        }));
        EXPECT_FALSE(h.C().WaitingForDevice());
        const TZORAudioList& devices = h.C().Devices();
        ASSERT_GE(devices.Selected, 0);
        EXPECT_EQ(devices.Names[size_t(devices.Selected)] == "Mesa tardia", longMoment);
        EXPECT_EQ(h.HistoryStarting(missing).size(), longMoment ? 0u : 1u);
        const std::vector<std::string> lines = h.History();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), waiting), 1);
        EXPECT_TRUE(h.HistoryStarting("Falha na validação inicial").empty());
        h.C().StopRecording(0);
    }
}

// Without the automatic start nothing starts by itself, but the empty list is filled once the
// late sound server lists its devices, so "Iniciar" records from them.
TEST(ControllerStartup, WithoutTheAutomaticStartALateServersDevicesAreListed)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.Start(error)) << error;
    ASSERT_TRUE(h.Pulse.KillServer()) << h.Pulse.LastError();
    h.Initialize();
    EXPECT_FALSE(h.C().WaitingForDevice());
    EXPECT_TRUE(h.C().Devices().Names.empty());
    ASSERT_TRUE(h.Pulse.RestartServer()) << h.Pulse.LastError();
    ASSERT_TRUE(h.WaitFor([&] {
        h.C().DeviceWaitTick(0);
        return !h.C().Devices().Names.empty();
    }));
    EXPECT_FALSE(h.C().RecordingActive());
    EXPECT_GE(h.View.Count("AudioListsChanged"), 1);
    h.C().StartRecording();
    EXPECT_TRUE(h.C().RecordingActive());
    h.C().StopRecording(0);
}
