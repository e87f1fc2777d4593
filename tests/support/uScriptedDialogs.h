// Pre-answered dialogs for tests of the controller and the window: every box and close
// confirmation is answered from a queue and logged, so a test checks what the user would
// have been asked without a modal loop. Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "uDialogSeam.h"

class TScriptedDialogs : public IZORDialogs {
public:
    struct TBox {
        std::string Text;
        TZORMsgKind Kind;
        unsigned Buttons;
        int Answer;
    };

    // Answers of ShowAppMessage in order; with none queued an OK box answers OK and a
    // Yes/No box the cancel answer.
    std::deque<int> Answers;
    // Answers of ConfirmCloseWhileRecording in order; with none queued: "Cancelar".
    std::deque<bool> CloseAnswers;
    // Called while a box is "open", as the modal loop would let events run.
    std::function<void(const TBox&)> WhileOpen;

    std::vector<TBox> Boxes;  // every box asked, in order
    int CloseAsked = 0;
    int Dismissed = 0;

    int ShowAppMessage(const std::string& Text, TZORMsgKind Kind, unsigned Buttons) override
    {
        const bool yesNo = (Buttons & ZOR_MB_YESNO) == ZOR_MB_YESNO;
        int answer = yesNo ? ZOR_MR_OTHER : ZOR_MR_OK;
        if (!Answers.empty()) {
            answer = Answers.front();
            Answers.pop_front();
        }
        Boxes.push_back({Text, Kind, Buttons, answer});
        if (WhileOpen) {
            const TBox box = Boxes.back(); // the hook may ask further boxes
            WhileOpen(box);
        }
        return answer;
    }

    bool ConfirmCloseWhileRecording() override
    {
        ++CloseAsked;
        if (CloseAnswers.empty())
            return false;
        const bool answer = CloseAnswers.front();
        CloseAnswers.pop_front();
        return answer;
    }

    void DismissAll() override { ++Dismissed; }

    struct TFolderAsk {
        std::string Title, StartDir;
    };
    // Answers of ChooseFolder in order (nullopt: cancelled); with none queued: cancelled.
    std::deque<std::optional<std::string>> FolderAnswers;
    std::vector<TFolderAsk> FolderAsks; // every folder picker asked, in order
    std::vector<std::string> OpenedFolders; // every OpenFolder, in order

    bool ChooseFolder(const std::string& Title, const std::string& StartDir, std::string& Chosen) override
    {
        FolderAsks.push_back({Title, StartDir});
        if (FolderAnswers.empty() || !FolderAnswers.front()) {
            if (!FolderAnswers.empty())
                FolderAnswers.pop_front();
            return false;
        }
        Chosen = *FolderAnswers.front();
        FolderAnswers.pop_front();
        return true;
    }

    void OpenFolder(const std::string& Folder) override { OpenedFolders.push_back(Folder); }

    // Answers of ChooseSaveFile in order (nullopt: cancelled); with none queued: cancelled.
    std::deque<std::optional<std::string>> SaveAnswers;
    std::vector<std::string> SaveAsks; // the proposed path of every save picker, in order

    bool ChooseSaveFile(const std::string&, const std::string& StartPath, const std::string&,
                        std::string& Chosen) override
    {
        SaveAsks.push_back(StartPath);
        const std::optional<std::string> answer = SaveAnswers.empty() ? std::nullopt : SaveAnswers.front();
        if (!SaveAnswers.empty())
            SaveAnswers.pop_front();
        if (!answer)
            return false;
        Chosen = *answer;
        return true;
    }

    // Answers of AskUpdateAvailable in order; with none queued: "Agora não".
    std::deque<TZORUpdateChoice> UpdateAnswers;
    std::vector<std::string> UpdateAsks; // the version text of every update dialog, in order
    std::vector<std::string> OpenedUrls; // every OpenUrl, in order

    TZORUpdateChoice AskUpdateAvailable(const std::string& VersionText) override
    {
        UpdateAsks.push_back(VersionText);
        if (UpdateAnswers.empty())
            return TZORUpdateChoice::NotNow;
        const TZORUpdateChoice answer = UpdateAnswers.front();
        UpdateAnswers.pop_front();
        return answer;
    }

    void OpenUrl(const std::string& Url) override { OpenedUrls.push_back(Url); }

    // The texts of the boxes of one kind, in order.
    std::vector<std::string> TextsOf(TZORMsgKind Kind) const
    {
        std::vector<std::string> texts;
        for (const TBox& b : Boxes)
            if (b.Kind == Kind)
                texts.push_back(b.Text);
        return texts;
    }
};
