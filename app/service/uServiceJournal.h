// What the window-less service says and answers. Status goes to standard error in the
// journal's form: one line per event with an sd-daemon priority prefix ("<6>Gravações
// iniciadas."), no colour codes, so journald files each line at its level. The dialogs write
// each box text there and give the safe answer (No, Cancel, OK: nothing is deleted, nothing
// installed); the view has nothing to draw.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "uDialogSeam.h"
#include "uMainView.h"
#include "uUpdateFlow.h"

// sd-daemon priorities used here.
inline constexpr int kJournalError = 3;
inline constexpr int kJournalWarning = 4;
inline constexpr int kJournalNotice = 5;
inline constexpr int kJournalInfo = 6;

// "<P>Text\n": the text's line breaks (CR LF or LF, blank lines dropped) become " / ", so a
// box of several lines is still one journal line; control characters become blanks.
std::string JournalLine(int Priority, std::string_view Text);
// Writes JournalLine(Priority, Text) to standard error in one write.
void WriteJournal(int Priority, std::string_view Text);
// The priority of a history line: errors and failures 3, losses and alerts 4, the rest 6.
int JournalPriorityOfHistoryLine(std::string_view Line);
// The priority of a box of Kind.
int JournalPriorityOfBox(TZORMsgKind Kind);

class TZORServiceDialogs : public IZORDialogs {
public:
    // History: where the offer of a newer version is logged (the controller's history).
    explicit TZORServiceDialogs(std::function<void(const std::string&)> History);

    int ShowAppMessage(const std::string& Text, TZORMsgKind Kind, unsigned Buttons) override;
    bool ConfirmCloseWhileRecording() override;
    void DismissAll() override {}
    bool ChooseFolder(const std::string& Title, const std::string& StartDir, std::string& Chosen) override;
    bool ChooseSaveFile(const std::string&, const std::string&, const std::string&, std::string&) override
    {
        return false;
    }
    void OpenFolder(const std::string&) override {}
    // Logs that VersionText is available and answers "Agora não": a service never installs.
    TZORUpdateChoice AskUpdateAvailable(const std::string& VersionText) override;
    void OpenUrl(const std::string&) override {}

private:
    std::function<void(const std::string&)> FHistory;
};

// Nothing to draw, no tray to hide in, no button to enable.
class TZORServiceView : public IZORMainView, public IZORUpdateView {
public:
    void ShowConfigInControls() override {}
    void UpdateControlStates() override {}
    void RefreshStatusDisplay() override {}
    void RefreshLevelMeters() override {}
    void AudioListsChanged() override {}
    void ShowMainPage() override {}
    void AudioTestChanged(bool) override {}
    void StartRefreshTimer() override {}
    void HideToTray() override {}
    void SetCheckUpdatesEnabled(bool) override {}
    void CloseMainWindow() override {}
};
