// Every dialog the program shows at run time goes through one object of this interface:
// the window installs the Qt implementation (boxes parented to the main window), tests
// install a scripted one that answers from a queue and logs what was asked.
#pragma once

#include <string>

enum class TZORMsgKind { Warning, Error, Information, Confirmation, None };

// Buttons: a box with both Yes and No has Yes/No buttons, anything else a single OK.
inline constexpr unsigned ZOR_MB_OK = 0;
inline constexpr unsigned ZOR_MB_YES = 1;
inline constexpr unsigned ZOR_MB_NO = 2;
inline constexpr unsigned ZOR_MB_YESNO = ZOR_MB_YES | ZOR_MB_NO;

// Results of ShowAppMessage.
inline constexpr int ZOR_MR_OK = 1;
inline constexpr int ZOR_MR_OTHER = 2;
inline constexpr int ZOR_MR_YES = 6;
inline constexpr int ZOR_MR_NO = 7;

// Answers of the update-available dialog.
enum class TZORUpdateChoice { VisitSite, Update, NotNow };

class IZORDialogs {
public:
    virtual ~IZORDialogs() = default;
    // The program's modal message box, caption "ZOR Ravelo".
    virtual int ShowAppMessage(const std::string& Text, TZORMsgKind Kind, unsigned Buttons) = 0;
    // The close confirmation while recording: true for "Finalizar gravações e sair", false for
    // "Cancelar" or the dialog closed otherwise.
    virtual bool ConfirmCloseWhileRecording() = 0;
    // Closes whatever box is open (its answer is the cancel answer): the session is ending.
    virtual void DismissAll() = 0;
    // The folder picker captioned Title, starting at StartDir: true with Chosen when the user
    // confirmed a folder.
    virtual bool ChooseFolder(const std::string& Title, const std::string& StartDir, std::string& Chosen) = 0;
    // The save-file picker captioned Title, proposing StartPath, listing the files Filter
    // names (Qt's "Áudio MP3 (*.mp3)" form): true with Chosen when the user confirmed a file
    // (an existing one only after confirming its replacement).
    virtual bool ChooseSaveFile(const std::string& Title, const std::string& StartPath, const std::string& Filter,
                                std::string& Chosen) = 0;
    // Shows Folder in the desktop's file manager; the outcome is not reported.
    virtual void OpenFolder(const std::string& Folder) = 0;
    // The update-available dialog for VersionText: "Ver site", "Atualizar", or "Agora não"
    // (also when it is closed otherwise).
    virtual TZORUpdateChoice AskUpdateAvailable(const std::string& VersionText) = 0;
    // Shows the web page Url in the desktop's browser; the outcome is not reported.
    virtual void OpenUrl(const std::string& Url) = 0;
};
