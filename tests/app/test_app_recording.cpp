// Recording with the real modules: a start writes decodable MP3 files with the history in
// order; each failing start step is logged with its prefix, shown in its kind of box and
// starts nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "uControllerHarness.h"
#include "uMp3Decode.h"
#include "uStatusDisplay.h"
#include "uZORErrors.h"
#include "uZORStrings.h"

namespace {

int32_t Elapsed(TControllerHarness& H, int32_t Slot)
{
    TZORRecorderSlotStatus status{};
    return H.Modules().RecGetSlotStatus(Slot, &status) == ERR_OK ? status.ElapsedSeconds : -1;
}

std::string FileNameOf(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

} // namespace

TEST(ControllerRecording, StartWritesDecodableFilesAndTheHistoryInOrder)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.StartInitialized(error)) << error;
    ASSERT_TRUE(h.Dialogs.Boxes.empty());
    TZORAppConfig config = h.C().Config();
    config.Slots[1].Enabled = true;
    config.Slots[1].BitrateKbps = 64;
    config.Slots[1].RetentionDays = 7;
    h.C().SetConfig(config);

    h.C().StartRecording();
    ASSERT_TRUE(h.C().RecordingActive());
    EXPECT_TRUE(h.Dialogs.Boxes.empty());
    // The created lines are posted from the writers' threads; a stop before they are handled
    // would log "Gravações paradas." ahead of them.
    ASSERT_TRUE(h.WaitFor([&] { return Elapsed(h, 0) >= 2 && Elapsed(h, 1) >= 2 &&
                                       h.HistoryStarting("REC 1: arquivo criado (").size() == 1 &&
                                       h.HistoryStarting("REC 2: arquivo criado (").size() == 1; },
                          20000));
    h.C().StopRecording(ZOR_STOP_REASON_USER);
    EXPECT_FALSE(h.C().RecordingActive());
    EXPECT_TRUE(h.C().UserStoppedManually());
    ASSERT_TRUE(h.WaitFor([&] { return h.HistoryStarting("REC 2: arquivo finalizado (").size() == 1 &&
                                       h.HistoryStarting("REC 1: arquivo finalizado (").size() == 1; }));

    // Start line, one created file per recorder, the stop, then the files the stop closed.
    const std::vector<std::string> lines = h.History();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Software iniciado.");
    EXPECT_EQ(lines[1], "Gravações iniciadas.");
    EXPECT_EQ(lines[4], "Gravações paradas.");
    for (int n = 1; n <= 2; ++n) {
        const std::vector<std::string> files = ListMp3(h.RecFolder(n));
        ASSERT_EQ(files.size(), 1u) << "REC " << n;
        const std::string name = FileNameOf(files[0]);
        const std::string rec = "REC " + std::to_string(n);
        const std::string created = rec + ": arquivo criado (" + name + ").";
        const std::string finished = rec + ": arquivo finalizado (" + name + ").";
        EXPECT_TRUE(lines[2] == created || lines[3] == created) << created;
        EXPECT_TRUE(lines[5] == finished || lines[6] == finished) << finished;

        std::vector<int16_t> pcm;
        ASSERT_TRUE(DecodeMp3(files[0], pcm, error)) << error;
        const size_t frames = pcm.size() / 2;
        EXPECT_GE(frames, 2u * ZOR_PCM_SAMPLE_RATE) << rec;
        EXPECT_LT(frames, 30u * ZOR_PCM_SAMPLE_RATE) << rec;
        int peak = 0;
        for (const int16_t s : pcm)
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_GT(peak, 1000) << rec << ": the tone did not reach the file";
    }
    ASSERT_FALSE(h.TrayUpdates.empty());
    EXPECT_EQ(h.TrayUpdates.back(), (TTrayUpdate{ZOR_TRAY_STATE_STOPPED, "ZOR Ravelo - Parado"}));
    EXPECT_EQ(h.View.Calls.back(), "RefreshLevelMeters");
}

TEST(ControllerRecording, EachFailingStartStepIsLoggedShownAndStartsNothing)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.StartInitialized(error)) << error;
    ASSERT_TRUE(h.Dialogs.Boxes.empty());
    const TZORAppConfig good = h.C().Config();

    const struct {
        const char* Name;
        std::function<void(TZORAppConfig&)> Change;
        TZORMsgKind Kind;
        const char* Prefix;
        std::string Text;
    } cases[] = {
        {"REC 2 in REC 1's folder",
         [](TZORAppConfig& c) {
             c.Slots[1].Enabled = true;
             c.Slots[1].RetentionDays = 5;
             c.Slots[1].OutputFolder = c.Slots[0].OutputFolder + "/";
         },
         TZORMsgKind::Error, "Erro ao iniciar gravações: ",
         "Conflito de pastas: a pasta selecionada para REC 2 já está sendo utilizada pelo REC 1."},
        {"REC 1 retention 0", [](TZORAppConfig& c) { c.Slots[0].RetentionDays = 0; }, TZORMsgKind::Warning,
         "Erro ao iniciar gravações: ",
         "REC 1: coloque 1 dia ou mais para manter as gravações (não pode ser zero)."},
        // A rate the encoder cannot take, even on a recorder that is off: refused before any
        // slot is configured (REC 1's new segment length must not reach the module).
        {"REC 3 at 100 kbps",
         [](TZORAppConfig& c) {
             c.Slots[0].SplitMinutes = 7;
             c.Slots[2].BitrateKbps = 100;
         },
         TZORMsgKind::Error, "Erro ao configurar gravadores: ",
         "REC 3: qualidade MP3 inválida (100 kbps). Deve estar entre 32 e 320."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TZORAppConfig config = good;
        c.Change(config);
        h.C().SetConfig(config);
        h.Dialogs.Boxes.clear();
        h.C().StartRecording();
        ASSERT_EQ(h.Dialogs.Boxes.size(), 1u);
        EXPECT_EQ(h.Dialogs.Boxes[0].Kind, c.Kind);
        EXPECT_EQ(h.Dialogs.Boxes[0].Text, c.Text);
        EXPECT_EQ(h.History().back(), c.Prefix + c.Text);
        EXPECT_FALSE(h.C().RecordingActive());
        EXPECT_FALSE(h.C().IsBusy());
        TZORRecorderSlotStatus status{};
        ASSERT_EQ(h.Modules().RecGetSlotStatus(0, &status), ERR_OK);
        EXPECT_EQ(status.TargetSeconds, 300);
        EXPECT_EQ(status.State, ZOR_REC_STATE_STOPPED);
    }
    h.Pump(300);
    EXPECT_TRUE(ListMp3(h.RecFolder(1)).empty());
    EXPECT_FALSE(h.HasHistory("Gravações iniciadas."));

    // Fixed, it starts.
    h.C().SetConfig(good);
    h.Dialogs.Boxes.clear();
    h.C().StartRecording();
    EXPECT_TRUE(h.C().RecordingActive());
    EXPECT_TRUE(h.Dialogs.Boxes.empty());
    EXPECT_EQ(h.History().back(), "Gravações iniciadas.");
}

namespace {
int32_t CaptureRefused(int32_t, int32_t, ZORBool)
{
    return ERR_AUDIO_CAPTURE_FAILED;
}
} // namespace

TEST(ControllerRecording, CaptureThatCannotStartStopsTheRecordersAgain)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.StartInitialized(error)) << error;
    // The device taken by another program between the check and the start.
    const TAudioStartCaptureFn real = h.Modules().AudioStartCapture;
    h.Modules().AudioStartCapture = CaptureRefused;
    h.C().StartRecording();
    h.Modules().AudioStartCapture = real;

    ASSERT_EQ(h.Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(h.Dialogs.Boxes[0].Kind, TZORMsgKind::Error);
    // The module's own text (none here; the history trims the line).
    EXPECT_EQ(h.History().back(), TrimBlanks("Erro ao iniciar captura de áudio: " + h.Dialogs.Boxes[0].Text));
    EXPECT_FALSE(h.C().RecordingActive());
    EXPECT_FALSE(h.Router().Recording.load());
    EXPECT_EQ(h.View.Calls.back(), "UpdateControlStates");
    EXPECT_TRUE(ControlStatesFor(h.C().LoadedOk(), h.C().IsBusy()).StartEnabled);
    // The recorders that had started are stopped: a new start is accepted by the module.
    TZORRecorderSlotStatus status{};
    ASSERT_EQ(h.Modules().RecGetSlotStatus(0, &status), ERR_OK);
    EXPECT_EQ(status.State, ZOR_REC_STATE_STOPPED);
    h.C().StartRecording();
    EXPECT_TRUE(h.C().RecordingActive());
    EXPECT_EQ(h.Dialogs.Boxes.size(), 1u);
}

// A recorder that cannot write says so once (history line, warning balloon, the tray names
// it) and its writer tries again by itself; the first file it opens again is logged as the
// recording resumed and the tray is green again. Here the writer's two events are posted as
// the module would post them.
TEST(ControllerRecording, ARecorderThatCannotWriteIsShownUntilItRecordsAgain)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.StartInitialized(error)) << error;
    h.C().StartRecording();
    ASSERT_TRUE(h.C().RecordingActive());
    ASSERT_TRUE(h.WaitFor([&] { return !h.HistoryStarting("REC 1: arquivo criado (").empty(); }));
    const size_t balloons = h.Notifications.size();

    const std::u16string failure = u"Falha ao gravar arquivo MP3 \"/x/a.mp3\" (erro 28: sem espaço livre no disco).";
    RecorderEventCallback(0, ZOR_REC_EVENT_FATAL, ERR_RECORDER_ENCODER_FAILED, failure.c_str(), nullptr);
    ASSERT_TRUE(h.WaitForHistory(
        "REC 1: erro operacional - Falha ao gravar arquivo MP3 \"/x/a.mp3\" (erro 28: sem espaço livre no disco)."));
    ASSERT_EQ(h.Notifications.size(), balloons + 1);
    EXPECT_EQ(h.Notifications.back(),
              (TNotification{"ZOR Ravelo \u2014 Atenção",
                             "REC 1: a gravação falhou; veja o histórico.", 2}));
    EXPECT_EQ(h.TrayUpdates.back(), (TTrayUpdate{2, "ZOR Ravelo - Falha ao gravar: REC 1"}));

    RecorderEventCallback(0, ZOR_REC_EVENT_FILE_CREATED, 0, u"/x/2030-01-01_00-00-00.mp3", nullptr);
    ASSERT_TRUE(h.WaitForHistory("REC 1: gravação retomada (2030-01-01_00-00-00.mp3)."));
    EXPECT_FALSE(h.HasHistory("REC 1: arquivo criado (2030-01-01_00-00-00.mp3)."));
    EXPECT_EQ(h.Notifications.size(), balloons + 1);
    EXPECT_EQ(h.TrayUpdates.back(), (TTrayUpdate{1, "ZOR Ravelo - Gravando"}));
    h.C().StopRecording(0);
}
