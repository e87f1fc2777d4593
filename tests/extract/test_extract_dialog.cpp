// "Extrair trecho..." on Qt's offscreen platform, over segments the recorder module
// recorded: the clip written on the worker while the dialog keeps answering, its summary and
// history line, the save dialog through the program's dialogs, the question before an
// existing file is replaced, and a cancel that leaves nothing behind.
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "uClipFixture.h"
#include "uExtractDialog.h"
#include "uMp3Decode.h"
#include "uPhaseSignal.h"
#include "uQtWait.h"
#include "uScriptedDialogs.h"
#include "uTestFiles.h"

namespace {

// Drives the extraction dialog through its own widgets and checks what a user would see and what
// lands on disk. Each test gets a scratch folder with five linked segments, a configuration whose
// first slot points at them, scripted answers for the boxes and a list that collects history
// lines. A test makes a dialog with a fixed "now", sets file and range, clicks, and waits for
// Running() to turn false before it reads the results. Box answers are queued before the click
// that asks for them.
TLocalDateTime At(const char* Text)
{
    return ParseClipTime(Text).value();
}

class ExtractDialog : public ::testing::Test {
protected:
    // With the zone pinned to UTC, the wall-clock times in the tests mean the same on each
    // machine, with no daylight saving shift.
    void SetUp() override
    {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        std::string error;
        // B starts at 14:01:00 and lasts half a second, so C starts within the same second and
        // needs the _01 suffix to have a name of its own.
        ASSERT_TRUE(LinkSegments(Tmp.Sub("REC1"), {{SegA, "2025-03-07_14-00-00.mp3"}, {SegB, "2025-03-07_14-01-00.mp3"},
                                                   {SegC, "2025-03-07_14-01-00_01.mp3"}, {SegD, "2025-03-07_14-02-00.mp3"},
                                                   {SegE, "2025-03-07_14-03-00.mp3"}},
                                 error))
            << error;
        Config.Slots[0].OutputFolder = Tmp.Sub("REC1");
        // The same bitrate the segments were recorded at.
        Config.Slots[0].BitrateKbps = 128;
    }

    // The history callback captures the fixture, so the dialog must not outlive it; the tests keep
    // it in a local, which is destroyed first.
    std::unique_ptr<TZORExtractDialog> Make(const char* Now)
    {
        return std::make_unique<TZORExtractDialog>(nullptr, Config, std::string(ZOR_TEST_APPDIR) + "/Bibliotecas",
                                                   Dialogs, [this](const std::string& L) { History.push_back(L); },
                                                   At(Now));
    }

    static void SetRange(TZORExtractDialog& D, const QDateTime& From, const QDateTime& To)
    {
        D.EdtFrom->setDateTime(From);
        D.EdtTo->setDateTime(To);
    }

    TZORScratchFolder Tmp;
    TZORAppConfig Config;
    TScriptedDialogs Dialogs;
    std::vector<std::string> History;
};

TEST_F(ExtractDialog, WritesTheClipOnAWorkerAndShowsTheSummary)
{
    auto dialog = Make("2025-03-07 14:04:00");
    // Recorders with a folder only; the last 15 minutes up to now.
    ASSERT_EQ(dialog->CmbRecorder->count(), 1);
    EXPECT_EQ(dialog->CmbRecorder->itemText(0).toStdString(), "REC 1 - " + Tmp.Sub("REC1"));
    EXPECT_EQ(dialog->EdtFrom->dateTime(), QDateTime(QDate(2025, 3, 7), QTime(13, 49, 0)));
    EXPECT_EQ(dialog->EdtTo->dateTime(), QDateTime(QDate(2025, 3, 7), QTime(14, 4, 0)));

    // The file comes from the save dialog.
    const std::string clip = Tmp.Sub("trecho.mp3");
    // Queued first, because the path is expected in the edit field as soon as click() returns.
    Dialogs.SaveAnswers.push_back(clip);
    dialog->BtnBrowse->click();
    EXPECT_EQ(dialog->EdtFile->text().toStdString(), clip);

    // This range touches all five segments, so the clip has to cross four joins, one of them where
    // the recording was stopped and started again.
    SetRange(*dialog, QDateTime(QDate(2025, 3, 7), QTime(14, 0, 30)), QDateTime(QDate(2025, 3, 7), QTime(14, 3, 30)));
    dialog->BtnExtract->click();
    // Nothing waits between the click and these checks, so the click itself must have switched the
    // buttons.
    EXPECT_TRUE(dialog->Running());
    EXPECT_TRUE(dialog->BtnCancel->isEnabled());
    EXPECT_FALSE(dialog->BtnExtract->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !dialog->Running(); }, 60000));
    const std::string summary = dialog->MemSummary->toPlainText().toStdString();
    EXPECT_NE(summary.find("Trecho gravado em " + clip), std::string::npos) << summary;
    EXPECT_EQ(dialog->BarProgress->value(), 1000);
    ASSERT_EQ(History.size(), 1u);
    EXPECT_NE(History[0].find("REC 1: trecho de 2025-03-07 14:00:30 a 2025-03-07 14:03:30 extraído"),
              std::string::npos)
        << History[0];
    std::vector<int16_t> pcm;
    std::string error;
    ASSERT_TRUE(DecodeMp3(clip, pcm, error)) << error;
    // From A at 30 s through B, C and D into E: 3 min 0.5 s running on from 30 s.
    ASSERT_EQ(int64_t(pcm.size() / 2), 180 * kRate + kRate / 2);
    // The last 16384 frames are compared with source frame 9,283,050 - 16384 = 9,266,666. A frame
    // lost or doubled at one of the joins would shift this window.
    EXPECT_EQ(CheckPhase(pcm, int64_t(pcm.size() / 2) - 16384, 16384, 210 * kRate + kRate / 2 - 16384), "");
}

TEST_F(ExtractDialog, AnExistingFileIsReplacedOnlyWhenConfirmed)
{
    auto dialog = Make("2025-03-07 14:04:00");
    const std::string clip = Tmp.Sub("existe.mp3");
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the dialog looks for the file.
    std::ofstream(clip) << "anterior";
    dialog->EdtFile->setText(QString::fromStdString(clip));
    SetRange(*dialog, QDateTime(QDate(2025, 3, 7), QTime(14, 0, 0)), QDateTime(QDate(2025, 3, 7), QTime(14, 0, 10)));
    Dialogs.Answers.push_back(ZOR_MR_NO);
    dialog->BtnExtract->click();
    // There is no wait here: after a "no" the worker must not have been started at all.
    EXPECT_FALSE(dialog->Running());
    EXPECT_EQ(ReadFileBytes(clip), "anterior");
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_NE(Dialogs.Boxes[0].Text.find("já existe"), std::string::npos);

    Dialogs.Answers.push_back(ZOR_MR_YES);
    dialog->BtnExtract->click();
    ASSERT_TRUE(WaitFor([&] { return !dialog->Running(); }, 60000));
    EXPECT_NE(ReadFileBytes(clip), "anterior");
}

TEST_F(ExtractDialog, ACancelOrAClosedDialogLeavesNoFile)
{
    auto dialog = Make("2025-03-07 14:04:00");
    const std::string clip = Tmp.Sub("cancelado.mp3");
    dialog->EdtFile->setText(QString::fromStdString(clip));
    SetRange(*dialog, QDateTime(QDate(2025, 3, 7), QTime(14, 0, 0)), QDateTime(QDate(2025, 3, 7), QTime(14, 4, 0)));
    dialog->BtnExtract->click();
    dialog->BtnCancel->click();
    // The cancel only has to end the run eventually, so the test waits before it looks at the
    // summary and the folder.
    ASSERT_TRUE(WaitFor([&] { return !dialog->Running(); }, 60000));
    EXPECT_NE(dialog->MemSummary->toPlainText().indexOf(QString::fromUtf8("cancelada")), -1)
        << dialog->MemSummary->toPlainText().toStdString();
    EXPECT_TRUE(History.empty()) << "a cancel is the technician's own doing";
    EXPECT_FALSE(std::filesystem::exists(clip));

    // The same dialog runs again with file and range still set, so a cancelled run must leave it
    // ready for another.
    dialog->BtnExtract->click();
    ASSERT_TRUE(dialog->Running());
    // Closing is stricter than cancelling: the run must be over, and its file gone, by the time
    // click() returns.
    dialog->BtnClose->click();
    EXPECT_FALSE(dialog->Running());
    EXPECT_FALSE(std::filesystem::exists(clip));
    // Nothing but the recorder's folder is left in the scratch folder.
    size_t entries = 0;
    // The iterator does not descend, so REC1 counts as one entry however many segments it holds; a
    // partial file left beside it would make two.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Tmp.Path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

} // namespace
