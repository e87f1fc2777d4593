// The program's dialogs on the screen: Qt message boxes captioned "ZOR Ravelo" and the
// close confirmation shown while recording, all parented to the main window and modal.
// DismissAll closes whichever of them are open, answering each with its cancel answer.
#pragma once

#include <QPointer>
#include <vector>

#include "uDialogSeam.h"

class QDialog;
class QWidget;

// Size and texts of the close confirmation.
inline constexpr int kCloseDialogWidth = 460;
inline constexpr int kCloseDialogHeight = 125;
inline constexpr char kCloseDialogText[] =
    "Existem gravações em andamento. Deseja finalizar as gravações e sair do programa?";
inline constexpr char kCloseDialogFinish[] = "Finalizar gravações e sair";
inline constexpr char kCloseDialogCancel[] = "Cancelar";

class TZORAppDialogs : public IZORDialogs {
public:
    // Owner: the main window (may be hidden; the boxes are application-modal).
    explicit TZORAppDialogs(QWidget* Owner);
    ~TZORAppDialogs() override;
    TZORAppDialogs(const TZORAppDialogs&) = delete;
    TZORAppDialogs& operator=(const TZORAppDialogs&) = delete;

    int ShowAppMessage(const std::string& Text, TZORMsgKind Kind, unsigned Buttons) override;
    bool ConfirmCloseWhileRecording() override;
    void DismissAll() override;
    bool ChooseFolder(const std::string& Title, const std::string& StartDir, std::string& Chosen) override;
    bool ChooseSaveFile(const std::string& Title, const std::string& StartPath, const std::string& Filter,
                        std::string& Chosen) override;
    void OpenFolder(const std::string& Folder) override;
    // The update dialog and the web page (uUpdateDialog.cpp).
    TZORUpdateChoice AskUpdateAvailable(const std::string& VersionText) override;
    void OpenUrl(const std::string& Url) override;

private:
    // Runs Dialog modally while it is known to DismissAll; its result code.
    int Run(QDialog& Dialog);

    QPointer<QWidget> FOwner;
    std::vector<QPointer<QDialog>> FOpen; // innermost last
};
