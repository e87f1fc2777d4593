// The low-level detector through the controller: a pipe source going silent raises the
// alert (history, warning balloon, amber tray) and going loud again clears it; alerts while
// the detector is off, or posted just before a stop, change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "uControllerHarness.h"
#include "uPipeFeeder.h"

namespace {

constexpr char kPipe[] = "zor_pipe";
constexpr char kPipeName[] = "Mesa ZOR";
constexpr char kAlert[] = "Baixo nível de áudio detectado (sinal abaixo do limite configurado).";
constexpr char kNormal[] = "Nível de áudio normalizado.";

} // namespace

TEST(ControllerDetector, SilenceRaisesTheAlertAndSoundClearsItOnlyWhileRecording)
{
    TControllerHarness h;
    std::string error;
    ASSERT_TRUE(h.Start(error)) << error;
    ASSERT_TRUE(h.Pulse.AddPipeSource(kPipe, kPipeName)) << h.Pulse.LastError();
    TPipeFeeder feeder(h.Pulse, kPipe);
    h.WriteIni(std::string("[Audio]\r\nDispositivo=") + kPipeName +
               "\r\n[Detector]\r\nAtivo=1\r\nLimiteDbfs=-40\r\nToleranciaSegundos=1\r\n");
    h.Initialize();
    ASSERT_TRUE(h.Dialogs.Boxes.empty());
    ASSERT_GE(h.C().Devices().Selected, 0);
    ASSERT_EQ(h.C().Devices().Names[static_cast<size_t>(h.C().Devices().Selected)], kPipeName);
    EXPECT_TRUE(h.Router().DetectorOn.load());

    h.C().StartRecording();
    ASSERT_TRUE(h.C().RecordingActive());
    h.Pump(1200);
    EXPECT_FALSE(h.HasHistory(kAlert));

    feeder.Silent(true);
    ASSERT_TRUE(h.WaitForHistory(kAlert));
    EXPECT_TRUE(h.C().DetectorAlertActive());
    EXPECT_EQ(h.Notifications, (std::vector<TNotification>{
                                   {"ZOR Ravelo \u2014 Atenção",
                                    "Baixo nível ou ausência de áudio detectado na entrada de captura.",
                                    ZOR_NOTIFY_ICON_WARNING}}));
    EXPECT_EQ(h.TrayUpdates.back(),
              (TTrayUpdate{ZOR_TRAY_STATE_ALERT, "ZOR Ravelo - Alerta: baixo nível de áudio"}));

    feeder.Silent(false);
    ASSERT_TRUE(h.WaitForHistory(kNormal));
    EXPECT_FALSE(h.C().DetectorAlertActive());
    ASSERT_EQ(h.Notifications.size(), 2u);
    EXPECT_EQ(h.Notifications[1],
              (TNotification{"ZOR Ravelo", "Nível de áudio normalizado na entrada de captura.",
                             ZOR_NOTIFY_ICON_INFO}));
    EXPECT_EQ(h.TrayUpdates.back(), (TTrayUpdate{ZOR_TRAY_STATE_RECORDING, "ZOR Ravelo - Gravando"}));

    // Switched off in the configuration: an alert is not reported.
    TZORAppConfig off = h.C().Config();
    off.DetectorEnabled = false;
    h.C().SetConfig(off);
    EXPECT_FALSE(h.Router().DetectorOn.load());
    const size_t lines = h.History().size();
    DetectorEventCallback(1, -90.0f, nullptr);
    h.Pump(200);
    EXPECT_EQ(h.History().size(), lines);
    EXPECT_FALSE(h.C().DetectorAlertActive());
    TZORAppConfig on = off;
    on.DetectorEnabled = true;
    h.C().SetConfig(on);

    // An alert the capture thread posted just before the stop arrives after it: ignored.
    // The feeder rests first: nobody reads the pipe once nothing records from it.
    feeder.Pause(true);
    DetectorEventCallback(1, -90.0f, nullptr);
    h.C().StopRecording(ZOR_STOP_REASON_USER);
    h.Pump(300);
    const std::vector<std::string> all = h.History();
    const auto stopped = std::find(all.begin(), all.end(), std::string("Gravações paradas."));
    ASSERT_NE(stopped, all.end());
    EXPECT_EQ(std::count(stopped, all.end(), std::string(kAlert)), 0);
    EXPECT_FALSE(h.C().DetectorAlertActive());
    EXPECT_EQ(h.Notifications.size(), 2u);
    EXPECT_EQ(h.TrayUpdates.back(), (TTrayUpdate{ZOR_TRAY_STATE_STOPPED, "ZOR Ravelo - Parado"}));
}
