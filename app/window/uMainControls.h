// The controls of the main window, built once by BuildMainControls and owned by the window
// through Qt's parent chain; this record only points at them. Every control carries its
// name as objectName (BtnStart, CmbDevice, SpnSplit1 ...), so tests and style rules find it.
#pragma once

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class TZORLoudnessPanel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QWidget;
class TZORLevelMeter;

// One recorder's panel on page "Principal".
struct TZORRecWidgets {
    QLabel* Status = nullptr;
    QLabel* Counter = nullptr;
    QLabel* Meta = nullptr;
    QLabel* Note = nullptr;     // why it reads what it reads: an error's reason, what it waits for
    QLabel* LastFile = nullptr; // the last file written and when it was closed
    QLabel* Disk = nullptr;     // the free space of its folder and how long it lasts
    QPushButton* OpenFolder = nullptr; // property "tag": the recorder's index
};

// One recorder's settings on page "Áudio".
struct TZORRecCfgWidgets {
    QCheckBox* Enabled = nullptr;
    QSpinBox* Split = nullptr;
    QComboBox* Bitrate = nullptr;
    QLineEdit* Folder = nullptr; // with a trailing button that picks a folder
    QSpinBox* Retention = nullptr;
};

// Ranges the settings controls accept: those of the configuration file and the modules (the
// recorder's limits are the contract's), so that a stored value is shown as it is and saved
// back unchanged.
inline constexpr int kDetThresholdMin = -96;
inline constexpr int kDetThresholdMax = 0;
inline constexpr int kDetToleranceMin = 1;
inline constexpr int kDetToleranceMax = 86400;

// Page indexes of PageControl.
inline constexpr int kPagePrincipal = 0;
inline constexpr int kPageAudio = 1;
inline constexpr int kPageSistema = 2;

struct TZORMainControls {
    QTabWidget* PageControl = nullptr;
    QWidget* TabPrincipal = nullptr;
    QWidget* TabConfig = nullptr;
    QWidget* TabSistema = nullptr;

    std::array<TZORRecWidgets, 3> Rec;
    std::array<TZORRecCfgWidgets, 3> RecCfg;

    TZORLevelMeter* BarLeftMain = nullptr;
    TZORLevelMeter* BarRightMain = nullptr;
    QLabel* LblDbLeftMain = nullptr;
    QLabel* LblDbRightMain = nullptr;
    QLabel* LblAlert = nullptr;  // the low-level alert while it stands, empty otherwise
    QLabel* LblDevice = nullptr; // the device in use, or the one the recordings wait for
    TZORLoudnessPanel* GrpLoudness = nullptr; // REC 1's loudness beside the meters
    QPushButton* BtnStart = nullptr;
    QPushButton* BtnStop = nullptr;
    QPushButton* BtnExtract = nullptr; // "Extrair trecho..." (uExtractDialog)

    QComboBox* CmbDevice = nullptr;
    QComboBox* CmbInput = nullptr;
    QPushButton* BtnTestAudio = nullptr;
    TZORLevelMeter* BarLeftTest = nullptr;
    TZORLevelMeter* BarRightTest = nullptr;
    QLabel* LblDbLeftTest = nullptr;
    QLabel* LblDbRightTest = nullptr;
    QLabel* LblTestState = nullptr;
    QPushButton* BtnSaveConfig = nullptr;

    QCheckBox* ChkDetEnabled = nullptr;
    QSpinBox* SpnDetThreshold = nullptr;
    QSpinBox* SpnDetTolerance = nullptr;
    QCheckBox* ChkAutoStartRec = nullptr;
    QCheckBox* ChkStartWindows = nullptr;
    QCheckBox* ChkStartMinimized = nullptr;
    QPushButton* BtnCheckUpdates = nullptr;
    QPushButton* BtnSaveConfigSystem = nullptr;

    QTimer* TmrRefresh = nullptr; // 100 ms, stopped until the modules are initialised
};

// Builds every control inside Form (which becomes their parent) and returns the pointers.
TZORMainControls BuildMainControls(QWidget* Form);
// The labels whose text changes while recording; each gets a fixed size once the window is
// laid out (FreezeLiveLabels), so a new text never lays the window out again.
std::vector<QLabel*> LiveLabels(const TZORMainControls& C);
void FreezeLiveLabels(const TZORMainControls& C);
