// A main view that draws nothing and records what the controller asked of it, in order.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "uMainView.h"

// Implements the main view by appending each call's name to one list, so a test can compare both
// the calls and their order. The audio test's call also carries its argument in the name and
// leaves the latest state in TestRunning.
class TRecordingView : public IZORMainView {
public:
    std::vector<std::string> Calls;
    bool TestRunning = false;

    void ShowConfigInControls() override { Calls.push_back("ShowConfigInControls"); }
    void UpdateControlStates() override { Calls.push_back("UpdateControlStates"); }
    void RefreshStatusDisplay() override { Calls.push_back("RefreshStatusDisplay"); }
    void RefreshLevelMeters() override { Calls.push_back("RefreshLevelMeters"); }
    void AudioListsChanged() override { Calls.push_back("AudioListsChanged"); }
    void ShowMainPage() override { Calls.push_back("ShowMainPage"); }
    void AudioTestChanged(bool Running) override
    {
        TestRunning = Running;
        Calls.push_back(Running ? "AudioTestChanged(true)" : "AudioTestChanged(false)");
    }
    void StartRefreshTimer() override { Calls.push_back("StartRefreshTimer"); }
    void HideToTray() override { Calls.push_back("HideToTray"); }

    // Matches the whole text, so "AudioTestChanged" alone counts 0; the "(true)" or "(false)" must
    // be given.
    long Count(const std::string& Call) const { return std::count(Calls.begin(), Calls.end(), Call); }
};
