// The main window as the program runs it, for the window tests: a scratch copy of the built
// program folder (files left out on request), the real modules loaded from it, the private
// sound server, a private environment, and pre-answered dialogs. The window is built and
// initialised by Open(), as the program block does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PulseFixture.h"
#include "uMainForm.h"
#include "uScratchAppDir.h"
#include "uScriptedDialogs.h"
#include "uWindowTestEnv.h"

class TWindowHarness {
public:
    struct TOptions {
        std::vector<TZORScratchAppDir::TChange> Changes; // applied to the program folder copy
        TPulseFixture::TOptions Pulse;
        IZORDialogs* Dialogs = nullptr; // null: the harness's scripted dialogs
        bool KeepBus = false;           // keep the private desktop's session bus
    };
    TWindowHarness();
    explicit TWindowHarness(TOptions Options);
    ~TWindowHarness(); // window first, then the modules, as the program ends
    TWindowHarness(const TWindowHarness&) = delete;
    TWindowHarness& operator=(const TWindowHarness&) = delete;

    // The sound server and the program folder copy.
    bool Start(std::string& Error);
    // configuracao.ini as the program will read it (before Open).
    void WriteIni(const std::string& Text);
    // Loads the modules from the copy, builds the window and runs InitializeController.
    void Open(bool StartedByWindows = false);

    TfrmZORVigilMain& W() { return *FWindow; }
    TZORController& C() { return *FWindow->Controller(); }
    const TZORMainControls& Ctl() { return FWindow->Controls(); }
    TZORModules& Modules() { return FModules; }
    // The program folder (no trailing '/') and recorder n's default folder.
    std::string AppDir() const;
    std::string RecFolder(int N) const;
    uint32_t RestoreMsg() const;

    // historico.txt without its time stamps, in order.
    std::vector<std::string> History() const;
    long HistoryCount(const std::string& Line) const;
    bool WaitForHistory(const std::string& Line, int TimeoutMs = 15000) const;

    // Ends the window as the program does after its loop (for tests that check the end).
    void CloseWindowObject();

    TWindowTestEnv Env;
    TScriptedDialogs Dialogs;
    TPulseFixture Pulse;

private:
    TOptions FOptions;
    std::unique_ptr<TZORScratchAppDir> FApp;
    TZORPcmRouter FRouter; // outlives the modules: a capture callback may still be running
    TZORModules FModules;
    std::unique_ptr<TfrmZORVigilMain> FWindow;
};

// The .mp3 files of Folder.
std::vector<std::string> Mp3Files(const std::string& Folder);
// Runs the application's loop after Action (queued) until the program quits, as its main
// loop would end; false when it did not quit within TimeoutMs.
bool LoopEndsAfter(const std::function<void()>& Action, int TimeoutMs = 15000);
