// The main window offscreen with the real modules of a program folder copy and the private
// sound server: start-up with and without its parts, recording through the buttons, the
// page lock, minimising without a tray, closing and the session end, the restore request
// of a second start, and the detector's full ranges kept through the controls.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <fstream>
#include <regex>
#include <thread>

#include "uAppWindowMessages.h"
#include "uConfigManager.h"
#include "uLevelMeter.h"
#include "uLoudnessPanel.h"
#include "uQtWait.h"
#include "uStatusDisplay.h"
#include "uWindowHarness.h"
#include "uZORErrors.h"
#include "uZORFindableWindow.h"
#include "uZORTrayCommands.h"

namespace {

// Boxes are compared with these texts to the letter, CRLF pairs included. As an array rather than
// a pointer it also gives its length through sizeof, which the missing-module tests use to look
// past this prefix.
constexpr char kModulesBox[] = "Não foi possível carregar todos os módulos obrigatórios do ZOR Ravelo:\r\n\r\n";
constexpr char kAudioInitBox[] = "Falha ao inicializar núcleo de áudio:\r\n";
constexpr char kNoDevice[] = "Nenhum dispositivo de áudio disponível ou selecionado.";
constexpr char kTabLocked[] = "As abas Áudio e Sistema ficam bloqueadas durante a gravação.\r\n"
                              "Para acessá-las, primeiro pare a gravação.";
constexpr char kDeviceLocked[] = "Para alterar o dispositivo de áudio, primeiro pare todas as gravações.";

QColor Rgb(const TZORRgb& C) { return QColor(C.R, C.G, C.B); }
// Reads the palette role instead of rendered pixels, so a colour can be compared exactly with the
// ZOR_COLOR_ constants even offscreen.
QColor TextColour(const QLabel* L) { return L->palette().color(QPalette::WindowText); }

// ASSERT_TRUE returns from the function it stands in and so needs a void one; that is why the
// error text is reported here and not handed back to the test.
void Start(TWindowHarness& H)
{
    std::string error;
    ASSERT_TRUE(H.Start(error)) << error;
}

// Sends a real click to the middle of the tab instead of calling setCurrentIndex, so the page lock
// is tried along the path a user's mouse takes. The tab bar belongs to the QTabWidget and is only
// borrowed.
void ClickTab(QTabWidget* Pages, int Index)
{
    QTabBar* bar = Pages->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(Index).center());
}

// Recording with files open and the panels showing it.
void StartRecordingByButton(TWindowHarness& H)
{
    // click() runs the connected slot before it returns, so the recording state can be asserted at
    // once. The panel text comes from the periodic refresh and has to be waited for. The ternary
    // keeps back() off an empty list of boxes when the start failed without a message.
    H.Ctl().BtnStart->click();
    ASSERT_TRUE(H.C().RecordingActive()) << (H.Dialogs.Boxes.empty() ? "" : H.Dialogs.Boxes.back().Text);
    ASSERT_TRUE(WaitFor([&] { return H.Ctl().Rec[0].Status->text() == QLatin1String("Gravando"); }));
    // A file closed before it holds any audio is removed rather than finished, so the cases
    // that look for "arquivo finalizado" need a second of audio in it first.
    ASSERT_TRUE(WaitFor([&] {
        // A fresh zeroed struct for each poll, with its size filled in before the call.
        // ElapsedSeconds counts only after ERR_OK, which the order of the && ensures, so a failed
        // call simply means another poll.
        TZORRecorderSlotStatus status{};
        status.StructSize = sizeof(status);
        return H.Modules().RecGetSlotStatus(0, &status) == ERR_OK && status.ElapsedSeconds >= 1;
    }));
}

} // namespace

TEST(WindowStartup, AllModulesAndADevice)
{
    TWindowHarness h;
    Start(h);
    h.Open();
    // The message after << is evaluated only when the check fails, that is when there is at least
    // one box, so front() is not reached on an empty list.
    EXPECT_TRUE(h.Dialogs.Boxes.empty()) << h.Dialogs.Boxes.front().Text;
    EXPECT_TRUE(h.W().isVisible());
    EXPECT_FALSE(h.W().isMinimized());
    EXPECT_EQ(h.W().windowTitle(), QStringLiteral("ZOR Ravelo 1.0.2"));
    EXPECT_EQ(h.W().size(), QSize(767, 549));
    // The global handle must name this very window once it is open, not merely be set.
    EXPECT_EQ(MainFormHandle.load(), h.W().Handle());
    EXPECT_TRUE(h.Ctl().BtnStart->isEnabled());
    EXPECT_FALSE(h.Ctl().BtnStop->isEnabled());
    EXPECT_TRUE(h.Ctl().BtnTestAudio->isEnabled());
    EXPECT_TRUE(h.Ctl().TmrRefresh->isActive());
    EXPECT_EQ(h.HistoryCount("Software iniciado."), 1);

    // The device list mirrors the server's sources with the default (the tone) selected.
    QComboBox* devices = h.Ctl().CmbDevice;
    ASSERT_GT(devices->count(), 0);
    EXPECT_EQ(devices->currentText(), QLatin1String(TPulseFixture::ToneSourceDescription));
    // The combo box and Devices() must agree in length, because a position in one is used as an
    // index into the other when the configuration is read back from the controls.
    EXPECT_EQ(static_cast<size_t>(devices->count()), h.C().Devices().Names.size());

    // The panels after some ticks: REC 1 waits, the disabled recorders say so.
    ASSERT_TRUE(WaitFor([&] { return h.Ctl().Rec[2].Status->text() == QLatin1String("Desativado"); }));
    // "Desativado" on REC 3 shows that a refresh has passed over the panels, so the texts below
    // are read without waits of their own.
    EXPECT_EQ(h.Ctl().Rec[0].Status->text(), QStringLiteral("Aguardando"));
    EXPECT_EQ(TextColour(h.Ctl().Rec[0].Status), Rgb(ZOR_COLOR_AMBER));
    EXPECT_EQ(TextColour(h.Ctl().Rec[1].Status), Rgb(ZOR_COLOR_GREY));
    EXPECT_EQ(h.Ctl().Rec[0].Meta->text(), QString::fromUtf8("128 kbps  •  5 min"));
    // -96.0 dBFS with an empty bar is the resting display: the tone is already selected here, but
    // nothing is being recorded, so no level may appear.
    EXPECT_EQ(h.Ctl().LblDbLeftMain->text(), QStringLiteral("-96.0 dBFS"));
    EXPECT_EQ(h.Ctl().BarLeftMain->value(), 0);
    // The device the recordings would use, no alert, and nothing to explain on the panels.
    EXPECT_EQ(h.Ctl().LblDevice->text().toStdString(),
              std::string("Dispositivo: ") + TPulseFixture::ToneSourceDescription + " \u00B7 Entrada: " +
                  h.C().Inputs().Names[static_cast<size_t>(h.C().Inputs().Selected)]);
    EXPECT_EQ(h.Ctl().LblAlert->text(), QString());
    for (const TZORRecWidgets& r : h.Ctl().Rec) {
        EXPECT_EQ(r.Note->text(), QString());
        EXPECT_EQ(r.LastFile->text(), QString());
    }
}

TEST(WindowStartup, DetectorModuleMissing)
{
    // The first entry lists what is left out of the program folder copy, here one module; the last
    // would take a test's own dialogs, and null leaves the harness with its default ones.
    TWindowHarness h({{TZORScratchAppDir::LeaveOut("ZOR_Detector.so")}, {}, nullptr});
    Start(h);
    h.Open();
    ASSERT_EQ(h.Dialogs.Boxes.size(), 1u);
    const TScriptedDialogs::TBox& box = h.Dialogs.Boxes[0];
    EXPECT_EQ(box.Kind, TZORMsgKind::Error);
    // rfind with position 0 can only match at the very start, so comparing it with 0 is a "starts
    // with" test. The same idiom serves for the history lines below.
    EXPECT_EQ(box.Text.rfind(kModulesBox, 0), 0u) << box.Text;
    EXPECT_NE(box.Text.find("ZOR_Detector.so"), std::string::npos) << box.Text;
    // sizeof counts the terminating null, hence the - 1: the search begins right behind the
    // prefix, which itself ends in two line breaks. A second missing module would add another
    // break and be found here.
    EXPECT_EQ(box.Text.find("\r\n", sizeof(kModulesBox) - 1), std::string::npos) << "one line: one module";
    EXPECT_TRUE(h.W().isVisible());
    EXPECT_FALSE(h.Ctl().BtnStart->isEnabled());
    EXPECT_FALSE(h.Ctl().BtnStop->isEnabled());
    EXPECT_FALSE(h.Ctl().BtnTestAudio->isEnabled());
    EXPECT_FALSE(h.Ctl().TmrRefresh->isActive());
    // The settings are still shown for editing.
    EXPECT_EQ(h.Ctl().Rec[0].Counter->text(), QStringLiteral("00:00 / 05:00"));
    EXPECT_EQ(h.Ctl().SpnDetThreshold->value(), -40);
    const std::vector<std::string> history = h.History();
    // An ASSERT rather than an EXPECT, as the next line reads index 1 and must not run on a
    // shorter history.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].rfind("Módulo obrigatório ausente ou incompatível: ", 0), 0u);
}

TEST(WindowStartup, AudioLibraryMissing)
{
    // Here the ZOR modules all load and only the library below the audio core is absent, so the
    // failure comes later than in the previous test: another box, and buttons that stay usable.
    TWindowHarness h({{TZORScratchAppDir::LeaveOut("Bibliotecas/libbass.so")}, {}, nullptr});
    Start(h);
    h.Open();
    ASSERT_EQ(h.Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(h.Dialogs.Boxes[0].Kind, TZORMsgKind::Error);
    EXPECT_EQ(h.Dialogs.Boxes[0].Text.rfind(kAudioInitBox, 0), 0u) << h.Dialogs.Boxes[0].Text;
    // Longer than the fixed prefix means that the module's own error text was appended, whatever
    // its wording.
    EXPECT_GT(h.Dialogs.Boxes[0].Text.size(), sizeof(kAudioInitBox) - 1) << "with the module's text";
    EXPECT_FALSE(h.Ctl().TmrRefresh->isActive());
    EXPECT_EQ(h.Ctl().CmbDevice->count(), 0);
    // The modules are loaded, so "Iniciar" stays enabled; it finds no device.
    ASSERT_TRUE(h.Ctl().BtnStart->isEnabled());
    // With an empty device list the start must end in a second box and leave the recording state
    // off, rather than go on without a source.
    h.Ctl().BtnStart->click();
    ASSERT_EQ(h.Dialogs.Boxes.size(), 2u);
    EXPECT_EQ(h.Dialogs.Boxes[1].Text, kNoDevice);
    EXPECT_EQ(h.Dialogs.Boxes[1].Kind, TZORMsgKind::Error);
    EXPECT_FALSE(h.C().RecordingActive());
}

TEST(WindowStartup, NoCaptureDevice)
{
    TWindowHarness::TOptions options;
    // Both have to go: a PulseAudio null sink brings a monitor source along, which would still be
    // something to record from.
    options.Pulse.ToneSource = false;
    options.Pulse.NullSink = false;
    TWindowHarness h(options);
    Start(h);
    h.Open();
    ASSERT_EQ(h.Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(h.Dialogs.Boxes[0].Kind, TZORMsgKind::Warning);
    // A warning and not an error: the audio core did initialise, so only the automatic start is
    // held back. The refresh timer therefore runs here, unlike in the two tests before.
    EXPECT_EQ(h.Dialogs.Boxes[0].Text,
              std::string("Foram encontrados problemas nas configurações iniciais. O início automático das "
                          "gravações foi bloqueado:\r\n\r\n") + kNoDevice);
    EXPECT_TRUE(h.Ctl().TmrRefresh->isActive());
    EXPECT_EQ(h.Ctl().CmbDevice->count(), 0);
    h.Ctl().BtnStart->click();
    ASSERT_EQ(h.Dialogs.Boxes.size(), 2u);
    EXPECT_EQ(h.Dialogs.Boxes[1].Text, kNoDevice);
}

TEST(WindowRecording, ButtonsFilesPanelsAndMeters)
{
    TWindowHarness h;
    // Set before Start so that the environment is in place by the time the window formats its
    // first level.
    h.Env.Set("LC_ALL", "pt_BR.UTF-8"); // the level labels take the environment's comma
    Start(h);
    h.Open();
    ASSERT_TRUE(h.Dialogs.Boxes.empty());
    StartRecordingByButton(h);
    EXPECT_FALSE(h.Ctl().BtnStart->isEnabled());
    EXPECT_TRUE(h.Ctl().BtnStop->isEnabled());
    EXPECT_FALSE(h.Ctl().BtnTestAudio->isEnabled());
    EXPECT_EQ(TextColour(h.Ctl().Rec[0].Status), Rgb(ZOR_COLOR_GREEN));
    EXPECT_EQ(h.Ctl().Rec[1].Status->text(), QStringLiteral("Desativado"));

    // The counter moves with the segment, the meters follow the tone.
    // (mm:ss has a fixed width, so the texts order as the times do)
    const auto counter = [&] { return h.Ctl().Rec[0].Counter->text(); };
    // left(5) cuts "00:02 / 05:00" down to "00:02", and comparing text is enough: "00:01" sorts
    // below it, "00:10" above. The suffix check proves that the segment length stays beside the
    // running time.
    ASSERT_TRUE(WaitFor([&] { return counter().endsWith(" / 05:00") && counter().left(5) >= "00:02"; }, 20000))
        << counter().toStdString();
    ASSERT_TRUE(WaitFor([&] { return h.Ctl().BarLeftMain->value() > 0 && h.Ctl().BarRightMain->value() > 0; }));
    // regex_match has to cover the whole label, so "-12,3 dBFS" passes while "-12.3 dBFS" or a
    // text with anything around it does not. This is what shows that the locale's comma arrived.
    const std::regex level(R"(-?\d+,\d dBFS)");
    for (const QLabel* l : {h.Ctl().LblDbLeftMain, h.Ctl().LblDbRightMain})
        EXPECT_TRUE(std::regex_match(l->text().toStdString(), level)) << l->text().toStdString();
    EXPECT_EQ(h.Ctl().BarLeftTest->value(), 0) << "test bars only move in the audio test";
    // REC 1's loudness beside the meters: the tone's short-term value, then the file's own.
    const std::regex shortTerm(R"(Curto prazo \(3 s\): -?\d+,\d LUFS)");
    const std::regex segment(R"(Integrado do arquivo atual: -?\d+,\d LUFS)");
    const auto loudness = [&](const std::regex& Shape, const QLabel* Label) {
        return std::regex_match(Label->text().toStdString(), Shape);
    };
    // Both labels must have the shape of a number in the same poll. A placeholder such as "--
    // LUFS" does not match \d+, so the wait lasts until real values are there.
    ASSERT_TRUE(WaitFor([&] {
        return loudness(shortTerm, h.Ctl().GrpLoudness->ShortTerm()) && loudness(segment, h.Ctl().GrpLoudness->Segment());
    })) << h.Ctl().GrpLoudness->ShortTerm()->text().toStdString();
    ASSERT_TRUE(h.WaitForHistory("Gravações iniciadas."));
    // Waiting for exactly one file makes the [0] on the next line valid and shows that the start
    // opened a single segment.
    ASSERT_TRUE(WaitFor([&] { return Mp3Files(h.RecFolder(1)).size() == 1; }));
    EXPECT_TRUE(h.WaitForHistory("REC 1: arquivo criado (" + Mp3Files(h.RecFolder(1))[0] + ")."));
    // The device in use, and REC 1's disk with the time it lasts at 128 kbit/s (REC 2 is off).
    EXPECT_TRUE(h.Ctl().LblDevice->text().startsWith(QStringLiteral("Dispositivo em uso: ") +
                                                      QLatin1String(TPulseFixture::ToneSourceDescription)))
        << h.Ctl().LblDevice->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return h.Ctl().Rec[0].Disk->text().startsWith(QStringLiteral("Livre: ")); }))
        << h.Ctl().Rec[0].Disk->text().toStdString();
    // How long the disk lasts depends on the machine running the test, so either wording is
    // accepted; only the presence of an estimate is fixed.
    EXPECT_TRUE(h.Ctl().Rec[0].Disk->text().contains(QStringLiteral(" \u00B7 cerca de ")) ||
                h.Ctl().Rec[0].Disk->text().contains(QStringLiteral(" \u00B7 menos de ")))
        << h.Ctl().Rec[0].Disk->text().toStdString();
    EXPECT_EQ(h.Ctl().Rec[1].Disk->text(), QString());
    EXPECT_EQ(h.Ctl().Rec[0].LastFile->text(), QString()) << "no file closed yet";

    // A device change while recording is refused and put back before the box.
    if (h.Ctl().CmbDevice->count() > 1) {
        // setCurrentIndex signals the change before it returns, so the refusal has already put the
        // old index back by the next line. With a single device there is nothing to change to,
        // hence the condition.
        const int before = h.Ctl().CmbDevice->currentIndex();
        h.Ctl().CmbDevice->setCurrentIndex(before == 0 ? 1 : 0);
        EXPECT_EQ(h.Ctl().CmbDevice->currentIndex(), before);
        ASSERT_FALSE(h.Dialogs.Boxes.empty());
        EXPECT_EQ(h.Dialogs.Boxes.back().Text, kDeviceLocked);
    }

    // The stop also completes inside click(): state, buttons, bars and level labels are checked
    // straight away, and only the panel texts below need a refresh.
    h.Ctl().BtnStop->click();
    EXPECT_FALSE(h.C().RecordingActive());
    EXPECT_EQ(h.HistoryCount("Gravações paradas."), 1);
    EXPECT_TRUE(h.Ctl().BtnStart->isEnabled());
    EXPECT_FALSE(h.Ctl().BtnStop->isEnabled());
    EXPECT_EQ(h.Ctl().BarLeftMain->value(), 0);
    // The resting text keeps its point even under pt_BR; only measured levels take the comma.
    EXPECT_EQ(h.Ctl().LblDbLeftMain->text(), QStringLiteral("-96.0 dBFS"));
    EXPECT_EQ(h.Ctl().LblDbRightMain->text(), QStringLiteral("-96.0 dBFS"));
    ASSERT_TRUE(WaitFor([&] { return h.Ctl().Rec[0].Status->text() == QLatin1String("Aguardando"); }));
    // The stop closed the file: its name and closing time stay on the panel.
    const std::string closed = Mp3Files(h.RecFolder(1))[0];
    ASSERT_TRUE(WaitFor([&] { return h.Ctl().Rec[0].LastFile->text().contains(QString::fromStdString(closed)); }))
        << h.Ctl().Rec[0].LastFile->text().toStdString();
    EXPECT_TRUE(h.Ctl().Rec[0].LastFile->text().startsWith(QString::fromUtf8("Último: ")));
    EXPECT_TRUE(h.Ctl().Rec[0].LastFile->text().contains(QString::fromUtf8("\nfechado às ")));
    EXPECT_TRUE(h.Ctl().LblDevice->text().startsWith(QStringLiteral("Dispositivo: ")));
    // The short-term loudness must fall back to its placeholder, or the last value of a finished
    // recording would look like a live one.
    ASSERT_TRUE(WaitFor([&] {
        return h.Ctl().GrpLoudness->ShortTerm()->text() == QStringLiteral("Curto prazo (3 s): -- LUFS");
    }));
}

TEST(WindowPrincipal, TheAlertLineSaysHowLongTheLevelHasBeenLow)
{
    TWindowHarness h;
    Start(h);
    // Everything is below 0 dBFS: the alert comes after the tolerance of 1 s of tone.
    h.WriteIni("[Detector]\r\nAtivo=1\r\nLimiteDbfs=0\r\nToleranciaSegundos=1\r\n");
    h.Open();
    // A clock in milliseconds that moves only when the test moves it; set before the recording
    // starts, so that every time of the alert comes from it.
    int64_t now = 50'000;
    h.C().SetClock([&] { return now; });
    StartRecordingByButton(h);
    ASSERT_TRUE(h.WaitForHistory("Baixo nível de áudio detectado (sinal abaixo do limite configurado)."));
    ASSERT_TRUE(WaitFor([&] { return !h.Ctl().LblAlert->text().isEmpty(); }));
    // The clock has not moved since the start, so the 1 s is the tolerance alone: the low level
    // counts from where it began, not from the moment the alert was raised.
    EXPECT_EQ(h.Ctl().LblAlert->text(), QString::fromUtf8("Baixo nível de áudio há 1 s"));
    EXPECT_EQ(TextColour(h.Ctl().LblAlert), Rgb(ZOR_COLOR_AMBER));
    // 79 000 ms are 79 s; with the 1 s of tolerance that makes 80 s, shown as "1 min 20 s". The
    // jump also takes the text across the minute, where its form changes.
    now += 79'000;
    EXPECT_TRUE(WaitFor([&] { return h.Ctl().LblAlert->text() == QString::fromUtf8("Baixo nível de áudio há 1 min 20 s"); }))
        << h.Ctl().LblAlert->text().toStdString();
    // Gone with the recording.
    h.Ctl().BtnStop->click();
    EXPECT_TRUE(WaitFor([&] { return h.Ctl().LblAlert->text().isEmpty(); }));
    // The lambda refers to the local now, which is destroyed before h because it was declared
    // later. Taking the clock away first keeps the window from calling it during its own teardown.
    h.C().SetClock(nullptr);
}

TEST(WindowPrincipal, RecordersAStartUpCheckLeftUnconfiguredSayWhy)
{
    TWindowHarness h;
    Start(h);
    // REC 2 is on, its folder cannot be made (below a regular file): the start-up check refuses.
    const std::string blocker = h.AppDir() + "/um-arquivo";
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // window tries to make a folder beneath it.
    std::ofstream(blocker) << "x";
    h.WriteIni("[REC2]\r\nAtivo=1\r\nPastaDestino=" + blocker + "/REC2\r\n[Geral]\r\nIniciarGravacoesAoAbrir=1\r\n");
    h.Open();
    // One box in all, and no recording in spite of IniciarGravacoesAoAbrir=1: the automatic start
    // must not go ahead and add a message of its own.
    ASSERT_EQ(h.Dialogs.Boxes.size(), 1u);
    EXPECT_FALSE(h.C().RecordingActive());
    ASSERT_TRUE(WaitFor([&] { return !h.Ctl().Rec[1].Note->text().isEmpty(); })) << "the panels were refreshed";
    // Index 0 is included although its own folder is fine: a refusal over REC 2 holds back REC 1
    // as well, and both panels must give the reason. REC 3 is off and has nothing to explain.
    for (int i : {0, 1}) {
        const TZORRecWidgets& r = h.Ctl().Rec[static_cast<size_t>(i)];
        EXPECT_EQ(r.Status->text(), QStringLiteral("Aguardando")) << "REC " << i + 1 << " is on, not \"Desativado\"";
        EXPECT_TRUE(r.Note->text().startsWith(QString::fromUtf8("Não grava: "))) << r.Note->text().toStdString();
        EXPECT_EQ(TextColour(r.Note), Rgb(ZOR_COLOR_AMBER));
    }
    EXPECT_EQ(h.Ctl().Rec[2].Status->text(), QStringLiteral("Desativado"));
    EXPECT_EQ(h.Ctl().Rec[2].Note->text(), QString());
}

TEST(WindowPages, LockedWhileRecordingWithOneNotice)
{
    TWindowHarness h;
    Start(h);
    h.Open();
    QTabWidget* pages = h.Ctl().PageControl;

    // A start by the user shows "Principal".
    pages->setCurrentIndex(kPageAudio);
    StartRecordingByButton(h);
    EXPECT_EQ(pages->currentIndex(), kPagePrincipal);

    // Three refusals before the event loop runs again must end in a single notice. The box is
    // queued, so the list is still empty right after the clicks and fills only once WaitFor lets
    // events through.
    for (int i = 0; i < 3; ++i)
        ClickTab(pages, kPageSistema);
    EXPECT_EQ(pages->currentIndex(), kPagePrincipal);
    EXPECT_TRUE(h.Dialogs.Boxes.empty()) << "never shown from inside the page change";
    ASSERT_TRUE(WaitFor([&] { return !h.Dialogs.Boxes.empty(); }));
    // A wait for a condition can show that a box came but not that a second one stays away; that
    // takes a fixed stretch of running events.
    QTest::qWait(200); // nothing further is queued
    ASSERT_EQ(h.Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(h.Dialogs.Boxes[0].Text, kTabLocked);
    EXPECT_EQ(h.Dialogs.Boxes[0].Kind, TZORMsgKind::Warning);

    // The keyboard is refused the same way; the next refusal gives the next notice.
    QTest::keyClick(pages, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(pages->currentIndex(), kPagePrincipal);
    ASSERT_TRUE(WaitFor([&] { return h.Dialogs.Boxes.size() == 2; }));
    // Clicking the page already shown is no refused change, so it must add no notice; the count of
    // 2 further down covers this.
    ClickTab(pages, kPagePrincipal);
    EXPECT_EQ(pages->currentIndex(), kPagePrincipal);

    // Stopped before the notice is handled: none is shown, and the pages open again.
    ClickTab(pages, kPageAudio);
    h.Ctl().BtnStop->click();
    QTest::qWait(200);
    EXPECT_EQ(h.Dialogs.Boxes.size(), 2u);
    ClickTab(pages, kPageSistema);
    EXPECT_EQ(pages->currentIndex(), kPageSistema);
}

TEST(WindowPages, AudioTestMovesOnlyTheTestBarsAndEndsWhenLeavingTheAudioPage)
{
    TWindowHarness h;
    Start(h);
    h.Open();
    const TZORMainControls& c = h.Ctl();
    ClickTab(c.PageControl, kPageAudio);
    ASSERT_EQ(c.PageControl->currentIndex(), kPageAudio);
    c.BtnTestAudio->click();
    ASSERT_TRUE(h.C().AudioTestActive()) << (h.Dialogs.Boxes.empty() ? "" : h.Dialogs.Boxes.back().Text);
    EXPECT_EQ(c.BtnTestAudio->text(), QStringLiteral("Parar teste"));
    EXPECT_EQ(c.LblTestState->text(), QStringLiteral("Testando áudio..."));
    EXPECT_EQ(TextColour(c.LblTestState), Rgb(ZOR_COLOR_GREEN));
    // Test and main bars show the same kind of level but must not share it: while the test bars
    // move, the main ones stay at rest.
    ASSERT_TRUE(WaitFor([&] { return c.BarLeftTest->value() > 0 && c.BarRightTest->value() > 0; }));
    EXPECT_EQ(c.BarLeftMain->value(), 0);
    EXPECT_EQ(c.LblDbLeftMain->text(), QStringLiteral("-96.0 dBFS"));

    // Leaving the page ends the test within the page change itself, so state, texts and bars are
    // all checked without waiting.
    ClickTab(c.PageControl, kPagePrincipal);
    EXPECT_FALSE(h.C().AudioTestActive());
    EXPECT_EQ(c.BtnTestAudio->text(), QStringLiteral("Testar áudio"));
    EXPECT_EQ(c.LblTestState->text(), QStringLiteral("Teste inativo"));
    EXPECT_EQ(TextColour(c.LblTestState), Rgb(ZOR_COLOR_GREY));
    EXPECT_EQ(c.BarLeftTest->value(), 0);
    EXPECT_EQ(c.BarRightTest->value(), 0);
    EXPECT_TRUE(h.Dialogs.Boxes.empty());
}

TEST(WindowLife, MinimisingWithoutATrayKeepsTheWindowInReach)
{
    TWindowHarness h;
    Start(h);
    h.Open();
    // A precondition of the whole test: with a tray the window may hide when minimised, and the
    // checks below would mean something else.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    h.W().showMinimized();
    QTest::qWait(200); // the queued hide, if it were to come
    // Qt counts a minimised window as visible, so the two checks together tell "minimised" from
    // "hidden".
    EXPECT_TRUE(h.W().isVisible()) << "hidden with no tray to come back from";
    EXPECT_TRUE(h.W().isMinimized());

    // The restore request of a second start, through the findable window's socket.
    bool found = false;
    // Posted from another thread as a second program would do it, which leaves this thread free to
    // run the event loop that receives the request. found is read only after join, so the two
    // threads do not touch it at the same time.
    std::thread second([&] { found = ZORPostToWindowClass(ZOR_MAIN_WINDOW_CLASS, h.RestoreMsg()); });
    ASSERT_TRUE(WaitFor([&] { return !h.W().isMinimized(); }));
    second.join();
    EXPECT_TRUE(found);
    EXPECT_TRUE(h.W().isVisible());

    // Tray "Abrir" restores as well.
    h.W().showMinimized();
    // The command is posted, not carried out on the spot, so the restoring is waited for.
    ZORPostWindowMessage(h.W().Handle(), WM_ZOR_TRAYCOMMAND, TRAY_COMMAND_OPEN, 0);
    EXPECT_TRUE(WaitFor([&] { return !h.W().isMinimized(); }));
}

TEST(WindowLife, StartedBySessionWithStartMinimisedAndNoTray)
{
    TWindowHarness h;
    Start(h);
    h.WriteIni("[Geral]\r\nIniciarMinimizadoBandeja=1\r\n");
    // The argument marks a start by the session; together with the setting above it makes the
    // window open minimised.
    h.Open(true);
    EXPECT_TRUE(h.C().Config().StartMinimizedToTray);
    EXPECT_TRUE(h.W().isVisible());
    EXPECT_TRUE(h.W().isMinimized());
    // Minimised, the refresh sleeps; the start went through all the same.
    EXPECT_TRUE(h.W().RefreshWanted());
    EXPECT_FALSE(h.Ctl().TmrRefresh->isActive());
    EXPECT_NE(h.W().RetentionTimer(), nullptr);
    h.W().RestoreFromTray();
    EXPECT_TRUE(WaitFor([&] { return h.Ctl().TmrRefresh->isActive(); }));
}

TEST(WindowClose, StoppedClosesAndQuits)
{
    TWindowHarness h;
    Start(h);
    h.Open();
    // close() runs inside the event loop, and the loop must then end by itself: closing the window
    // has to quit the program, not just hide it.
    EXPECT_TRUE(LoopEndsAfter([&] { h.W().close(); }));
    EXPECT_FALSE(h.W().isVisible());
    EXPECT_EQ(h.Dialogs.CloseAsked, 0);
    EXPECT_EQ(h.HistoryCount("Software encerrado."), 1);
}

TEST(WindowClose, RecordingAsksFirst)
{
    TWindowHarness h;
    Start(h);
    h.Open();
    StartRecordingByButton(h);

    // Answers are used up in order and must be queued before close(), which asks while it runs.
    // close() returns false when the window refuses the event.
    h.Dialogs.CloseAnswers.push_back(false); // "Cancelar"
    EXPECT_FALSE(h.W().close());
    EXPECT_EQ(h.Dialogs.CloseAsked, 1);
    EXPECT_TRUE(h.W().isVisible());
    EXPECT_TRUE(h.C().RecordingActive());
    EXPECT_EQ(h.HistoryCount("Software encerrado."), 0);

    h.Dialogs.CloseAnswers.push_back(true); // "Finalizar gravações e sair"
    EXPECT_TRUE(LoopEndsAfter([&] { h.W().close(); }));
    EXPECT_EQ(h.Dialogs.CloseAsked, 2);
    EXPECT_FALSE(h.C().RecordingActive());
    const std::vector<std::string> history = h.History();
    ASSERT_GE(history.size(), 2u);
    // Only the order of the lines counts, not their positions, as other entries may stand between
    // them. Both iterators are asserted before they are compared or used as the start of a search.
    const auto stopped = std::find(history.begin(), history.end(), "Gravações paradas.");
    const auto ended = std::find(history.begin(), history.end(), "Software encerrado.");
    ASSERT_NE(stopped, history.end());
    ASSERT_NE(ended, history.end());
    EXPECT_LT(stopped, ended);
    // The file the stop closed is in the history before the last line.
    const auto finished = std::find_if(stopped, history.end(), [](const std::string& Line) {
        return Line.rfind("REC 1: arquivo finalizado (", 0) == 0;
    });
    EXPECT_LT(finished, ended);
}

TEST(WindowClose, WaitingForTheDeviceAsksToo)
{
    TWindowHarness h;
    Start(h);
    h.Open();
    StartRecordingByButton(h);
    ASSERT_TRUE(h.Pulse.UnplugSource(TPulseFixture::ToneSourceName));
    // The loss is noticed by the running program, not by the call that unplugs the source, hence
    // the longer limit. Waiting still counts as work in progress: start stays disabled, and stop
    // can end the wait.
    ASSERT_TRUE(WaitFor([&] { return h.C().WaitingDeviceRestore(); }, 20000));
    EXPECT_FALSE(h.Ctl().BtnStart->isEnabled());
    EXPECT_TRUE(h.Ctl().BtnStop->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return h.Ctl().Rec[0].Status->text() == QLatin1String("Aguardando"); }));
    // Why the panel waits, and for which device since when.
    ASSERT_TRUE(WaitFor([&] { return !h.Ctl().Rec[0].Note->text().isEmpty(); }));
    EXPECT_EQ(h.Ctl().Rec[0].Note->text(),
              QString::fromUtf8("Aguardando o dispositivo de áudio voltar; a gravação recomeça sozinha."));
    EXPECT_TRUE(WaitFor([&] {
        return h.Ctl().LblDevice->text().startsWith(QStringLiteral("Aguardando o dispositivo \"") +
                                                    QLatin1String(TPulseFixture::ToneSourceDescription) +
                                                    QStringLiteral("\" voltar (desconectado às "));
    })) << h.Ctl().LblDevice->text().toStdString();

    // No answer was queued, and the confirmation then declines, so the window stays open and goes
    // on waiting for the device.
    EXPECT_FALSE(h.W().close());
    EXPECT_EQ(h.Dialogs.CloseAsked, 1);
    EXPECT_TRUE(h.C().WaitingDeviceRestore());
    h.Dialogs.CloseAnswers.push_back(true);
    EXPECT_TRUE(LoopEndsAfter([&] { h.W().close(); }));
    EXPECT_FALSE(h.C().WaitingDeviceRestore());
    EXPECT_EQ(h.HistoryCount("Software encerrado."), 1);
}

TEST(WindowClose, TrayExitWhileStopped)
{
    TWindowHarness h;
    Start(h);
    h.Open();
    h.W().showMinimized();
    // From the tray the exit takes the posted route even for a minimised window, and with nothing
    // recording it must not ask.
    EXPECT_TRUE(LoopEndsAfter(
        [&] { ZORPostWindowMessage(h.W().Handle(), WM_ZOR_TRAYCOMMAND, TRAY_COMMAND_EXIT, 0); }));
    EXPECT_EQ(h.HistoryCount("Software encerrado."), 1);
    EXPECT_EQ(h.Dialogs.CloseAsked, 0);
}

TEST(WindowClose, SessionEndStopsWithoutAskingOnce)
{
    TWindowHarness h;
    Start(h);
    h.Open();
    StartRecordingByButton(h);
    // The session end may be announced more than once. The second call must find the work done:
    // each closing line appears once in the history.
    EXPECT_TRUE(LoopEndsAfter([&] {
        h.W().WMEndSessionQuery();
        h.W().WMEndSessionQuery();
    }));
    EXPECT_EQ(h.Dialogs.CloseAsked, 0);
    // Open dialogs are dismissed, since one left open would hold up the end of the session.
    EXPECT_GE(h.Dialogs.Dismissed, 1);
    EXPECT_FALSE(h.W().isVisible());
    EXPECT_FALSE(h.C().RecordingActive());
    EXPECT_EQ(h.HistoryCount("Gravações paradas."), 1);
    EXPECT_EQ(h.HistoryCount("Software encerrado (fim da sessão)."), 1);
    EXPECT_EQ(h.HistoryCount("Software encerrado."), 0);
    const std::vector<std::string> history = h.History();
    ASSERT_GE(history.size(), 2u);
    // Unsigned arithmetic, so the size is asserted first. The line before the last must be the
    // finished file, which shows that the stop was complete before the program wrote its farewell.
    EXPECT_EQ(history[history.size() - 2].rfind("REC 1: arquivo finalizado (", 0), 0u)
        << history[history.size() - 2];
}

namespace {

// The session ends while the close confirmation is open: the dismissed confirmation must
// not keep the program alive.
class TSessionEndsInConfirmation : public TScriptedDialogs {
public:
    // Borrowed, and null until the test sets it: the dialogs are passed to the harness before the
    // window exists, so it has to be filled in after Open and before the first close.
    TfrmZORVigilMain* Window = nullptr;
    bool ConfirmCloseWhileRecording() override
    {
        // The override replaces the base class's scripted answers, so it keeps the counter itself.
        // The session end then runs nested inside close(), which is still waiting for this answer.
        ++CloseAsked;
        Window->WMEndSessionQuery();
        return false; // what a dismissed dialog answers
    }
};

} // namespace

TEST(WindowClose, SessionEndWhileTheConfirmationIsOpen)
{
    // Declared before the harness, which keeps using it, so that it is destroyed after it.
    TSessionEndsInConfirmation dialogs;
    TWindowHarness h({{}, {}, &dialogs});
    Start(h);
    h.Open();
    dialogs.Window = &h.W();
    StartRecordingByButton(h);
    // close() gets a "no" here, yet the loop must end: the session end that ran in between
    // outweighs the refused close. The history accordingly names the end of the session.
    EXPECT_TRUE(LoopEndsAfter([&] { h.W().close(); }));
    EXPECT_EQ(dialogs.CloseAsked, 1);
    EXPECT_FALSE(h.W().isVisible());
    EXPECT_FALSE(h.C().RecordingActive());
    EXPECT_EQ(h.HistoryCount("Software encerrado (fim da sessão)."), 1);
}

TEST(WindowSettings, DetectorValuesBeyondTheOldRangesAreShownAndKept)
{
    TWindowHarness h;
    Start(h);
    h.WriteIni("[Detector]\r\nAtivo=1\r\nLimiteDbfs=-95\r\nToleranciaSegundos=7200\r\n");
    h.Open();
    EXPECT_EQ(h.Ctl().SpnDetThreshold->value(), -95);
    EXPECT_EQ(h.Ctl().SpnDetTolerance->value(), 7200);
    EXPECT_TRUE(h.Ctl().ChkDetEnabled->isChecked());

    // Everything but the audio selection (which the lists supply) is the file's.
    const TZORAppConfig read = h.W().ReadConfigFromControls();
    // A copy, as the audio fields are overwritten below; the lists are only referred to.
    TZORAppConfig expected = h.C().Config();
    const TZORAudioList& devices = h.C().Devices();
    const TZORAudioList& inputs = h.C().Inputs();
    // A negative Selected means no choice, and cast to size_t it would become a huge index, so
    // both are asserted before they are used.
    ASSERT_GE(devices.Selected, 0);
    ASSERT_GE(inputs.Selected, 0);
    expected.AudioDeviceName = devices.Names[static_cast<size_t>(devices.Selected)];
    expected.AudioDeviceFallbackIndex = devices.Indices[static_cast<size_t>(devices.Selected)];
    expected.AudioInputName = inputs.Names[static_cast<size_t>(inputs.Selected)];
    expected.AudioInputFallbackIndex = inputs.Indices[static_cast<size_t>(inputs.Selected)];
    EXPECT_EQ(read, expected);
    // The comparison above would also pass if loading had already clamped both sides alike; these
    // two hold the result against the numbers written to the file.
    EXPECT_EQ(read.DetectorThresholdDbfs, -95);
    EXPECT_EQ(read.DetectorToleranceSeconds, 7200);

    // Saved and read again, the values are those of the file.
    const std::string ini = h.AppDir() + "/configuracao.ini";
    std::string e;
    ASSERT_TRUE(SaveAppConfig(ini, read, e)) << e;
    // A new object, so the values can only come from the saved file and not from the earlier load.
    TZORAppConfig again;
    ASSERT_TRUE(LoadAppConfig(ini, h.AppDir(), again, e)) << e;
    EXPECT_EQ(again.DetectorThresholdDbfs, -95);
    EXPECT_EQ(again.DetectorToleranceSeconds, 7200);
}
