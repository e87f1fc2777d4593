// Settings editing and retention runs in the main window, offscreen, with the real modules of
// a program folder copy and the private sound server: the save and its refusals, the
// retention confirmation, the device lock while recording, the detector changed while
// recording, the folder buttons, and the retention timer, its worker and the close during a
// run.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "uQtWait.h"
#include "uRetentionCleaner.h"
#include "uTestFiles.h"
#include "uWindowHarness.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSaved[] = "Configurações salvas com sucesso.";
constexpr char kDeviceLocked[] = "Para alterar o dispositivo de áudio, primeiro pare todas as gravações.";
constexpr char kNoDevice[] = "Nenhum dispositivo de áudio disponível ou selecionado.";
constexpr char kAskTail[] = "A exclusão é definitiva. Deseja continuar?";
constexpr char kNewest[] = "2030-01-01_00-00-00.mp3"; // never due, and the folder's newest

void Start(TWindowHarness& H)
{
    std::string error;
    ASSERT_TRUE(H.Start(error)) << error;
}

std::string Ini(TWindowHarness& H) { return ReadFileBytes(H.AppDir() + "/configuracao.ini"); }

// The recorder settings of configuracao.ini for REC n.
std::string RecSection(int N, bool Enabled, const std::string& Folder, int Days)
{
    return "[REC" + std::to_string(N) + "]\r\nAtivo=" + (Enabled ? "1" : "0") + "\r\nPastaDestino=" + Folder +
           "\r\nRetencaoDias=" + std::to_string(Days) + "\r\n";
}

// A recording's name Minutes after 2024-01-01 00:00 (long past, so due at any retention).
std::string DueName(int Minutes)
{
    using namespace std::chrono;
    const local_seconds t = local_days(year(2024) / January / 1) + minutes(Minutes);
    const auto day = floor<days>(t);
    const year_month_day ymd(day);
    const hh_mm_ss<seconds> tod(t - day);
    char name[64];
    std::snprintf(name, sizeof name, "%04d-%02u-%02u_%02ld-%02ld-%02ld.mp3", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), long(tod.hours().count()), long(tod.minutes().count()),
                  long(tod.seconds().count()));
    return name;
}

// Count due recordings of one byte each, plus the never-due newest.
void FillDue(const std::string& Folder, int Count)
{
    fs::create_directories(Folder);
    for (int i = 0; i < Count; ++i)
        std::ofstream(Folder + "/" + DueName(i)) << 'x';
    std::ofstream(Folder + "/" + kNewest) << 'x';
}

// The line a run logs for Count deleted one-byte files named as FillDue names them.
std::string DeletedLine(int SlotNo, int Days, int Count, int Failed = 0)
{
    TRetentionResult r;
    r.DeletedCount = Count;
    r.FailedCount = Failed;
    r.FreedBytes = Count;
    if (Count > 0) {
        r.OldestDeleted = DueName(0);
        r.NewestDeleted = DueName(Count - 1);
    }
    return FormatRetentionLine(SlotNo, Days, r);
}

std::vector<std::string> RetentionLines(TWindowHarness& H)
{
    std::vector<std::string> lines;
    for (const std::string& l : H.History())
        if (l.rfind("REC ", 0) == 0 && l.find("reten") != std::string::npos)
            lines.push_back(l);
    return lines;
}

// Lets queued events run for about Ms ("nothing more arrives").
void Pump(int Ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < Ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QLineEdit* EditOf(QSpinBox* Spin) { return Spin->findChild<QLineEdit*>(); }
void SetRetentionText(TWindowHarness& H, int Index, const QString& Text)
{
    EditOf(H.Ctl().RecCfg[size_t(Index)].Retention)->setText(Text);
}

const TScriptedDialogs::TBox& LastBox(TWindowHarness& H)
{
    static const TScriptedDialogs::TBox none{"(no box)", TZORMsgKind::None, 0, 0};
    return H.Dialogs.Boxes.empty() ? none : H.Dialogs.Boxes.back();
}

void ExpectSaved(TWindowHarness& H)
{
    EXPECT_EQ(LastBox(H).Text, kSaved);
    EXPECT_EQ(LastBox(H).Kind, TZORMsgKind::Information);
}

void StartRecording(TWindowHarness& H)
{
    H.Ctl().BtnStart->click();
    ASSERT_TRUE(H.C().RecordingActive()) << LastBox(H).Text;
}

} // namespace

// ---- Retention in the window ----

TEST(RetentionWindow, TimerAfterACompleteStartCleansDisabledRecordersToo)
{
    TWindowHarness h;
    Start(h);
    const std::string rec2 = h.AppDir() + "/outra";
    h.WriteIni(RecSection(1, true, h.RecFolder(1), 1) + RecSection(2, false, rec2, 1));
    FillDue(h.RecFolder(1), 3);
    FillDue(rec2, 2);
    h.Open();
    ASSERT_TRUE(h.Dialogs.Boxes.empty()) << LastBox(h).Text;
    QTimer* timer = h.W().RetentionTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 60000);
    EXPECT_FALSE(h.W().RetentionBusy());

    h.W().SetRetentionFirstInterval(50);
    ASSERT_TRUE(WaitFor([&] { return RetentionLines(h).size() == 2; }, 15000));
    EXPECT_EQ(RetentionLines(h), (std::vector<std::string>{DeletedLine(1, 1, 3), DeletedLine(2, 1, 2)}));
    EXPECT_EQ(timer->interval(), 3600000) << "hourly after the first run";
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(WaitFor([&] { return !h.W().RetentionBusy(); }));
    EXPECT_EQ(Mp3Files(h.RecFolder(1)), std::vector<std::string>{kNewest});
    EXPECT_EQ(Mp3Files(rec2), std::vector<std::string>{kNewest});
}

TEST(RetentionWindow, NoTimerWhenTheStartEndedEarly)
{
    for (const char* missing : {"Bibliotecas/libbass.so", "ZOR_Recorder.so"}) {
        SCOPED_TRACE(missing);
        TWindowHarness h({{TZORScratchAppDir::LeaveOut(missing)}, {}, nullptr});
        Start(h);
        h.Open();
        ASSERT_FALSE(h.Dialogs.Boxes.empty());
        EXPECT_EQ(h.W().RetentionTimer(), nullptr);
    }
}

TEST(RetentionWindow, OneRunAtATimeAndTheWindowStaysResponsive)
{
    TWindowHarness h;
    Start(h);
    const std::string rec2 = h.AppDir() + "/somente-leitura";
    h.WriteIni(RecSection(1, true, h.RecFolder(1), 1) + RecSection(2, false, rec2, 1));
    h.Open();
    ASSERT_TRUE(h.Dialogs.Boxes.empty()) << LastBox(h).Text;
    constexpr int kMany = 20000;
    FillDue(h.RecFolder(1), kMany);
    // REC 2 keeps one due file it cannot delete, so every run of it logs a line.
    FillDue(rec2, 1);
    ASSERT_EQ(::chmod((rec2 + "/" + DueName(0)).c_str(), 0444), 0);

    h.W().RunRetentionCleanup();
    ASSERT_TRUE(h.W().RetentionBusy());
    // The main thread did not wait for the folder.
    EXPECT_GT(Mp3Files(h.RecFolder(1)).size(), 1u);
    h.W().RunRetentionCleanup(); // busy: skipped
    // A save during the run (a raised retention asks nothing) starts no second run.
    h.Ctl().RecCfg[0].Retention->setValue(2);
    h.Ctl().BtnSaveConfig->click();
    ExpectSaved(h);
    EXPECT_TRUE(h.W().RetentionBusy());
    // Events are handled while the worker runs.
    bool fired = false;
    QTimer::singleShot(0, &h.W(), [&] { fired = true; });
    ASSERT_TRUE(WaitFor([&] { return fired; }));

    ASSERT_TRUE(WaitFor([&] { return !h.W().RetentionBusy(); }, 60000));
    Pump(300);
    EXPECT_EQ(RetentionLines(h), (std::vector<std::string>{DeletedLine(1, 1, kMany), DeletedLine(2, 1, 0, 1)}));
    EXPECT_EQ(Mp3Files(h.RecFolder(1)), std::vector<std::string>{kNewest});

    // The next run finds nothing due in REC 1 and the same failure in REC 2.
    h.W().RunRetentionCleanup();
    ASSERT_TRUE(WaitFor([&] { return !h.W().RetentionBusy(); }));
    EXPECT_EQ(RetentionLines(h).size(), 3u);
    EXPECT_EQ(RetentionLines(h).back(), DeletedLine(2, 1, 0, 1));
}

TEST(RetentionWindow, ClosingDuringARunStopsItAndLogsNothing)
{
    TWindowHarness h;
    Start(h);
    h.WriteIni(RecSection(1, true, h.RecFolder(1), 1));
    h.Open();
    ASSERT_TRUE(h.Dialogs.Boxes.empty()) << LastBox(h).Text;
    constexpr int kMany = 20000;
    FillDue(h.RecFolder(1), kMany);

    EXPECT_TRUE(LoopEndsAfter([&] {
        h.W().RunRetentionCleanup();
        ASSERT_TRUE(h.W().RetentionBusy());
        h.W().close();
    }));
    // The worker was stopped and joined by the close: nothing is deleted any more, and a
    // result posted before the stop is not logged either.
    EXPECT_FALSE(h.W().RetentionBusy());
    const size_t left = Mp3Files(h.RecFolder(1)).size();
    EXPECT_GT(left, 1u) << "the stop cut the run short";
    Pump(300);
    EXPECT_EQ(Mp3Files(h.RecFolder(1)).size(), left);
    EXPECT_TRUE(RetentionLines(h).empty());
    EXPECT_EQ(h.History().back(), "Software encerrado.");
    h.CloseWindowObject();
    EXPECT_TRUE(RetentionLines(h).empty());
}

// ---- Retention fields ----

TEST(SettingsSave, RetentionFieldsAsTyped)
{
    TWindowHarness h;
    Start(h);
    h.Open();
    ASSERT_TRUE(h.Dialogs.Boxes.empty()) << LastBox(h).Text;
    QSpinBox* rec2 = h.Ctl().RecCfg[1].Retention;

    // REC 2 disabled with an empty field: accepted (no retention).
    SetRetentionText(h, 1, "");
    h.Ctl().BtnSaveConfig->click();
    ExpectSaved(h);
    EXPECT_EQ(h.C().Config().Slots[1].RetentionDays, 0);

    // Enabled with an empty field: refused, the "Áudio" page shows it focused.
    h.Ctl().PageControl->setCurrentIndex(kPageSistema);
    h.Ctl().RecCfg[1].Enabled->setChecked(true);
    SetRetentionText(h, 1, "  ");
    const std::string saved = Ini(h);
    h.Ctl().BtnSaveConfigSystem->click();
    EXPECT_EQ(LastBox(h).Text,
              "REC 2: coloque 1 dia ou mais para manter as gravações (não pode ficar vazio ou zero).");
    EXPECT_EQ(LastBox(h).Kind, TZORMsgKind::Warning);
    EXPECT_EQ(h.Ctl().PageControl->currentIndex(), kPageAudio);
    QWidget* focus = h.W().focusWidget();
    EXPECT_TRUE(focus == rec2 || focus == EditOf(rec2)) << (focus ? focus->objectName().toStdString() : "none");
    EXPECT_EQ(Ini(h), saved);
    EXPECT_FALSE(h.C().Config().Slots[1].Enabled);

    // REC 3 disabled with "abc": refused all the same (only a program can put it there; a
    // user's keys cannot).
    h.Ctl().RecCfg[1].Enabled->setChecked(false);
    SetRetentionText(h, 2, "abc");
    h.Ctl().BtnSaveConfig->click();
    EXPECT_EQ(LastBox(h).Text, "REC 3: informe um número válido de dias (1 a 3650).");
    EXPECT_EQ(Ini(h), saved);
}

// The user empties a field that held a value and clicks "Salvar": the click takes the focus
// first, which commits the field. An emptied field must not come back as the value it held:
// REC 2 disabled saves 0, REC 1 is refused.
TEST(SettingsSave, AnEmptiedRetentionFieldStaysEmptyWhenTheFocusLeavesIt)
{
    TWindowHarness h;
    Start(h);
    h.WriteIni(RecSection(1, true, h.RecFolder(1), 30) + RecSection(2, false, h.RecFolder(2), 15));
    h.Open();
    ASSERT_TRUE(h.Dialogs.Boxes.empty()) << LastBox(h).Text;
    h.Ctl().PageControl->setCurrentIndex(kPageAudio);
    QApplication::setActiveWindow(&h.W());
    const auto emptyThenSave = [&](int Index) {
        QSpinBox* spin = h.Ctl().RecCfg[size_t(Index)].Retention;
        spin->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(WaitFor([&] { return spin->hasFocus(); }));
        EditOf(spin)->selectAll();
        QTest::keyClick(EditOf(spin), Qt::Key_Backspace);
        ASSERT_EQ(EditOf(spin)->text(), QString());
        h.Ctl().BtnSaveConfig->setFocus(Qt::MouseFocusReason); // as the press on the button does
        ASSERT_TRUE(WaitFor([&] { return !spin->hasFocus(); }));
        h.Dialogs.Answers = {ZOR_MR_YES}; // a shorter retention asks first
        h.Ctl().BtnSaveConfig->click();
    };

    emptyThenSave(1);
    ExpectSaved(h);
    EXPECT_EQ(h.C().Config().Slots[1].RetentionDays, 0);
    TZORAppConfig stored;
    std::string error;
    LoadAppConfig(h.AppDir() + "/configuracao.ini", h.AppDir(), stored, error);
    EXPECT_EQ(stored.Slots[1].RetentionDays, 0) << Ini(h);

    const std::string saved = Ini(h);
    emptyThenSave(0);
    EXPECT_EQ(LastBox(h).Text,
              "REC 1: coloque 1 dia ou mais para manter as gravações (não pode ficar vazio ou zero).");
    EXPECT_EQ(Ini(h), saved);
    EXPECT_EQ(h.C().Config().Slots[0].RetentionDays, 30);

    // Enter in an emptied field commits it the same way.
    QSpinBox* rec3 = h.Ctl().RecCfg[2].Retention;
    rec3->setValue(12);
    rec3->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(WaitFor([&] { return rec3->hasFocus(); }));
    EditOf(rec3)->selectAll();
    QTest::keyClick(EditOf(rec3), Qt::Key_Backspace);
    QTest::keyClick(EditOf(rec3), Qt::Key_Return);
    EXPECT_EQ(EditOf(rec3)->text(), QString());
}

// ---- Retention confirmation ----

TEST(SettingsSave, ShorterRetentionAsksFirst)
{
    TWindowHarness h;
    Start(h);
    h.WriteIni(RecSection(1, true, h.RecFolder(1), 30) + RecSection(2, false, h.RecFolder(2), 0));
    h.Open();
    ASSERT_TRUE(h.Dialogs.Boxes.empty()) << LastBox(h).Text;
    FillDue(h.RecFolder(2), 2);
    const std::string before = Ini(h);
    const std::string ask = "REC 1: gravações com mais de 7 dias serão apagadas da pasta:\r\n" + h.RecFolder(1) +
                            "\r\n\r\nREC 2: gravações com mais de 60 dias serão apagadas da pasta:\r\n" +
                            h.RecFolder(2) + "\r\n\r\n" + kAskTail;

    h.Ctl().RecCfg[0].Retention->setValue(7);
    h.Ctl().RecCfg[1].Retention->setValue(60);
    h.Dialogs.Answers = {ZOR_MR_NO};
    h.Ctl().BtnSaveConfig->click();
    ASSERT_EQ(h.Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(h.Dialogs.Boxes[0].Text, ask);
    EXPECT_EQ(h.Dialogs.Boxes[0].Kind, TZORMsgKind::Confirmation);
    EXPECT_EQ(h.Dialogs.Boxes[0].Buttons, ZOR_MB_YESNO);
    EXPECT_EQ(Ini(h), before) << "No writes nothing";
    EXPECT_EQ(h.C().Config().Slots[0].RetentionDays, 30);
    EXPECT_FALSE(h.W().RetentionBusy());

    h.Dialogs.Answers = {ZOR_MR_YES};
    h.Ctl().BtnSaveConfig->click();
    ASSERT_EQ(h.Dialogs.Boxes.size(), 3u);
    EXPECT_EQ(h.Dialogs.Boxes[1].Text, ask);
    ExpectSaved(h);
    EXPECT_EQ(h.C().Config().Slots[0].RetentionDays, 7);
    EXPECT_EQ(h.C().Config().Slots[1].RetentionDays, 60);
    EXPECT_NE(Ini(h).find("RetencaoDias=60"), std::string::npos);
    // A run started at once, for the disabled REC 2 as well.
    EXPECT_TRUE(h.W().RetentionBusy());
    ASSERT_TRUE(WaitFor([&] { return !h.W().RetentionBusy(); }));
    EXPECT_EQ(RetentionLines(h), std::vector<std::string>{DeletedLine(2, 60, 2)});

    // Raising a retention asks nothing.
    h.Ctl().RecCfg[0].Retention->setValue(30);
    h.Ctl().BtnSaveConfig->click();
    ASSERT_EQ(h.Dialogs.Boxes.size(), 4u);
    ExpectSaved(h);
    EXPECT_EQ(h.C().Config().Slots[0].RetentionDays, 30);
}

// A disabled recorder with a retention cleans its folder: it may neither share an active
// recorder's folder nor move to a new one without being asked.
TEST(SettingsSave, DisabledRecorderWithRetentionGuardsItsFolder)
{
    TWindowHarness h;
    Start(h);
    const std::string rec2 = h.AppDir() + "/rec2";
    h.WriteIni(RecSection(1, true, h.RecFolder(1), 30) + RecSection(2, false, rec2, 1));
    h.Open();
    ASSERT_TRUE(h.Dialogs.Boxes.empty()) << LastBox(h).Text;
    const std::string before = Ini(h);

    h.Ctl().RecCfg[1].Folder->setText(QString::fromStdString(h.RecFolder(1) + "/"));
    h.Ctl().BtnSaveConfig->click();
    ASSERT_EQ(h.Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(LastBox(h).Text,
              "Conflito de pastas: a pasta selecionada para REC 2 já está sendo utilizada pelo REC 1.");
    EXPECT_EQ(LastBox(h).Kind, TZORMsgKind::Warning);
    EXPECT_EQ(Ini(h), before);

    // Another folder with the same retention: its old recordings would go, so it is asked.
    const std::string moved = h.AppDir() + "/arquivo";
    h.Ctl().RecCfg[1].Folder->setText(QString::fromStdString(moved));
    h.Dialogs.Answers = {ZOR_MR_NO};
    h.Ctl().BtnSaveConfig->click();
    ASSERT_EQ(h.Dialogs.Boxes.size(), 2u);
    EXPECT_EQ(LastBox(h).Text, "REC 2: gravações com mais de 1 dias serão apagadas da pasta:\r\n" + moved +
                                   "\r\n\r\n" + kAskTail);
    EXPECT_EQ(Ini(h), before);

    // Without a retention the disabled recorder may point anywhere.
    h.Ctl().RecCfg[1].Folder->setText(QString::fromStdString(h.RecFolder(1)));
    h.Ctl().RecCfg[1].Retention->setValue(0);
    h.Ctl().BtnSaveConfig->click();
    ExpectSaved(h);
    EXPECT_EQ(h.C().Config().Slots[1].OutputFolder, h.RecFolder(1));
}

// ---- While recording ----

TEST(SettingsSave, WhileRecordingTheDeviceStaysAndTheDetectorFollowsAtOnce)
{
    TWindowHarness h;
    Start(h);
    h.WriteIni("[Detector]\r\nAtivo=1\r\nLimiteDbfs=-90\r\nToleranciaSegundos=1\r\n");
    h.Open();
    ASSERT_TRUE(h.Dialogs.Boxes.empty()) << LastBox(h).Text;
    ASSERT_GT(h.Ctl().CmbDevice->count(), 1) << "the tone and the null sink's monitor";
    // The lists' names are stored by a save.
    h.Ctl().BtnSaveConfig->click();
    ExpectSaved(h);
    const std::string before = Ini(h);

    // A device picked before the start but never saved.
    const int stored = h.Ctl().CmbDevice->currentIndex();
    const int other = stored == 0 ? 1 : 0;
    h.Ctl().CmbDevice->setCurrentIndex(other);
    ASSERT_EQ(h.Dialogs.Boxes.size(), 1u) << LastBox(h).Text;
    StartRecording(h);

    // Changing either list while recording is refused and the selection put back.
    h.Ctl().CmbDevice->setCurrentIndex(stored);
    EXPECT_EQ(h.Ctl().CmbDevice->currentIndex(), other);
    EXPECT_EQ(LastBox(h).Text, kDeviceLocked);
    if (h.Ctl().CmbInput->count() > 1) {
        const int input = h.Ctl().CmbInput->currentIndex();
        h.Ctl().CmbInput->setCurrentIndex(input == 0 ? 1 : 0);
        EXPECT_EQ(h.Ctl().CmbInput->currentIndex(), input);
        EXPECT_EQ(LastBox(h).Text, kDeviceLocked);
    }

    // The lists no longer match the stored names: the save is refused, nothing written.
    h.Ctl().SpnDetThreshold->setValue(-1);
    h.Ctl().BtnSaveConfig->click();
    EXPECT_EQ(LastBox(h).Text, kDeviceLocked);
    EXPECT_EQ(LastBox(h).Kind, TZORMsgKind::Warning);
    EXPECT_EQ(Ini(h), before);
    h.Ctl().BtnStop->click();

    // With the stored device, only the threshold changed: saved while recording, and the
    // detector takes it at once (the tone is far below -1 dBFS).
    h.Ctl().CmbDevice->setCurrentIndex(stored);
    StartRecording(h);
    EXPECT_FALSE(h.C().DetectorAlertActive());
    h.Ctl().SpnDetThreshold->setValue(-1);
    h.Dialogs.Boxes.clear();
    h.Ctl().BtnSaveConfig->click();
    ASSERT_EQ(h.Dialogs.Boxes.size(), 1u) << LastBox(h).Text;
    ExpectSaved(h);
    EXPECT_NE(Ini(h).find("LimiteDbfs=-1\r\n"), std::string::npos);
    ASSERT_TRUE(h.WaitForHistory("Baixo nível de áudio detectado (sinal abaixo do limite configurado)."));
    ASSERT_TRUE(WaitFor([&] { return h.C().DetectorAlertActive(); }));

    // Switching the detector off during the alert clears it.
    h.Ctl().ChkDetEnabled->setChecked(false);
    h.Ctl().BtnSaveConfigSystem->click();
    ExpectSaved(h);
    EXPECT_FALSE(h.C().DetectorAlertActive());
    EXPECT_EQ(h.HistoryCount("Detector de baixo nível de áudio desativado."), 1);
    EXPECT_TRUE(h.C().RecordingActive());
    h.Ctl().BtnStop->click();
}

// ---- The audio test and the lists ----

TEST(SettingsAudio, ADeviceChangeOrASaveEndsTheAudioTest)
{
    TWindowHarness h;
    Start(h);
    h.Open();
    ASSERT_TRUE(h.Dialogs.Boxes.empty()) << LastBox(h).Text;
    ASSERT_GT(h.Ctl().CmbDevice->count(), 1);
    h.Ctl().PageControl->setCurrentIndex(kPageAudio);

    h.Ctl().BtnTestAudio->click();
    ASSERT_TRUE(h.C().AudioTestActive()) << LastBox(h).Text;
    const int other = h.Ctl().CmbDevice->currentIndex() == 0 ? 1 : 0;
    h.Ctl().CmbDevice->setCurrentIndex(other);
    EXPECT_FALSE(h.C().AudioTestActive());
    EXPECT_EQ(h.Ctl().BtnTestAudio->text(), QStringLiteral("Testar áudio"));
    // The input list now belongs to the new device, its first input selected.
    EXPECT_EQ(h.C().Devices().Selected, other);
    EXPECT_EQ(h.Ctl().CmbInput->count(), int(h.C().Inputs().Names.size()));
    EXPECT_EQ(h.Ctl().CmbInput->currentIndex(), h.C().Inputs().Names.empty() ? -1 : 0);
    EXPECT_TRUE(h.Dialogs.Boxes.empty()) << LastBox(h).Text;

    h.Ctl().BtnTestAudio->click();
    ASSERT_TRUE(h.C().AudioTestActive()) << LastBox(h).Text;
    h.Ctl().BtnSaveConfig->click();
    EXPECT_FALSE(h.C().AudioTestActive());
    ExpectSaved(h);
    EXPECT_EQ(h.C().Config().AudioDeviceName, h.Ctl().CmbDevice->itemText(other).toStdString());
}

// ---- Without a device ----

TEST(SettingsSave, NoDeviceListedStillSavesAndKeepsTheStoredNames)
{
    TWindowHarness::TOptions options;
    options.Pulse.ToneSource = false;
    options.Pulse.NullSink = false;
    TWindowHarness h(options);
    Start(h);
    h.WriteIni("[Audio]\r\nDispositivo=Placa do estúdio\r\nEntrada=Linha\r\n");
    h.Open();
    ASSERT_EQ(h.Dialogs.Boxes.size(), 1u) << "the start-up check";
    ASSERT_EQ(h.Ctl().CmbDevice->count(), 0);

    h.Ctl().BtnTestAudio->click();
    EXPECT_EQ(LastBox(h).Text, kNoDevice);
    EXPECT_EQ(LastBox(h).Kind, TZORMsgKind::Warning);
    EXPECT_FALSE(h.C().AudioTestActive());

    h.Ctl().SpnDetTolerance->setValue(45);
    h.Ctl().BtnSaveConfig->click();
    ExpectSaved(h);
    const std::string ini = Ini(h);
    EXPECT_NE(ini.find("ToleranciaSegundos=45\r\n"), std::string::npos);
    EXPECT_NE(ini.find("Dispositivo=Placa do estúdio\r\n"), std::string::npos);
    EXPECT_NE(ini.find("Entrada=Linha\r\n"), std::string::npos);
}

// ---- Folder buttons ----

TEST(SettingsFolders, PickerFillsTheFieldAndOpenShowsTheSavedFolder)
{
    TWindowHarness h;
    Start(h);
    const std::string saved = h.AppDir() + "/salvas/rec1";
    h.WriteIni(RecSection(1, true, saved, 30));
    h.Open();
    ASSERT_TRUE(h.Dialogs.Boxes.empty()) << LastBox(h).Text;

    QAction* pick = h.Ctl().RecCfg[1].Folder->findChild<QAction*>(QStringLiteral("EdtFolder2Button"));
    ASSERT_NE(pick, nullptr);
    h.Dialogs.FolderAnswers = {std::nullopt, std::string("/srv/gravacoes/rec2")};
    pick->trigger(); // cancelled: the field keeps its text
    EXPECT_EQ(h.Ctl().RecCfg[1].Folder->text().toStdString(), h.RecFolder(2));
    pick->trigger();
    EXPECT_EQ(h.Ctl().RecCfg[1].Folder->text(), QStringLiteral("/srv/gravacoes/rec2"));
    ASSERT_EQ(h.Dialogs.FolderAsks.size(), 2u);
    EXPECT_EQ(h.Dialogs.FolderAsks[0].Title, "Selecione a pasta de destino das gravações:");
    EXPECT_EQ(h.Dialogs.FolderAsks[0].StartDir, h.RecFolder(2));
    EXPECT_EQ(h.C().Config().Slots[1].OutputFolder, h.RecFolder(2)) << "nothing stored before Salvar";

    // "Abrir pasta" opens the saved folder, not the edited field, and makes it again first.
    fs::remove_all(h.AppDir() + "/salvas");
    h.Ctl().RecCfg[0].Folder->setText(QStringLiteral("/nao/salva"));
    h.Ctl().Rec[0].OpenFolder->click();
    EXPECT_TRUE(fs::is_directory(saved));
    EXPECT_EQ(h.Dialogs.OpenedFolders, std::vector<std::string>{saved});
    h.Ctl().Rec[2].OpenFolder->click();
    EXPECT_EQ(h.Dialogs.OpenedFolders.back(), h.RecFolder(3));
    EXPECT_TRUE(h.Dialogs.Boxes.empty()) << LastBox(h).Text;
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TWindowTestEnv env;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false); // as the program block sets it
    return RUN_ALL_TESTS();
}
