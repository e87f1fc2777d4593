// "Extrair trecho...": the window over TZORExtractRun. The technician picks a recorder, the
// first and the last second (the last 15 minutes at first) and the file (a save dialog
// through the program's dialogs); the clip is written on a worker thread while the window
// and the recordings go on, with a progress bar, a cancel, and the summary at the end (also
// one line in the history). Closing the dialog cancels a run in progress.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "uConfigManager.h"
#include "uDialogSeam.h"
#include "uExtractRun.h"

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

inline constexpr char kExtractDialogTitle[] = "Extrair trecho";
inline constexpr char kExtractSaveTitle[] = "Salvar trecho como";
inline constexpr char kExtractSaveFilter[] = "Áudio MP3 (*.mp3)";

class TZORExtractDialog : public QDialog {
public:
    // Config: the saved settings (recorders and their folders); LibraryFolder: the program's
    // "Bibliotecas"; Log: one history line per finished run; Now: the dialog's "now".
    TZORExtractDialog(QWidget* Parent, const TZORAppConfig& Config, std::string LibraryFolder, IZORDialogs& Dialogs,
                      std::function<void(const std::string&)> Log, TLocalDateTime Now);
    ~TZORExtractDialog() override;  // a run in progress is cancelled and waited for

    // The controls, named as their objectName, for tests.
    QComboBox* CmbRecorder = nullptr;
    QDateTimeEdit* EdtFrom = nullptr;
    QDateTimeEdit* EdtTo = nullptr;
    QLineEdit* EdtFile = nullptr;
    QPushButton* BtnBrowse = nullptr;
    QPushButton* BtnExtract = nullptr;
    QPushButton* BtnCancel = nullptr;
    QPushButton* BtnClose = nullptr;
    QProgressBar* BarProgress = nullptr;
    QPlainTextEdit* MemSummary = nullptr;

    bool Running() const { return FRun.Busy(); }
    // The lines of the last finished run's summary.
    const std::vector<std::string>& SummaryLines() const { return FSummary; }

protected:
    void reject() override;

private:
    void BrowseClick();
    void ExtractClick();
    void Poll();
    void SetRunning(bool Running);
    void ProposeFile();

    std::vector<TExtractRecorder> FRecorders;
    const std::string FLibraryFolder;
    IZORDialogs& FDialogs;
    const std::function<void(const std::string&)> FLog;
    TClipRequest FRequest;
    int FSlotNo = 0;
    std::vector<std::string> FSummary;
    TZORExtractRun FRun;
    QTimer* FPoll = nullptr;
};
