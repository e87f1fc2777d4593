// The update flow of the main window, without widgets: the manual and start-up checks on a
// worker thread, the offer of a newer version, the download on a second worker, and the
// hand-over to the updater followed by the program's close. Workers never touch the window
// or the controller: they call the update module through copies of its entry points and
// post their result as a payload the message owns. Everything else runs on the main thread.
//
// At exit the flow cancels a download and waits a short while for its workers; a worker
// still inside the update module after that is handed to the process (see
// UpdateWorkersOutstanding), and the program block keeps the update module loaded for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "uController.h"
#include "uDialogSeam.h"
#include "uZORContracts.h"
#include "uZORVersion.h" // the version the check sends

class TZORWindowMessageEvent;

// An address holding this (in lower case) was never configured.
inline constexpr char kUpdatePlaceholderDomain[] = ".invalid";
// Replaces the built-in manifest address when set to an https address (tests, a station's
// own update server); read once, when the flow is made.
inline constexpr char kManifestUrlVariable[] = "ZORVIGIL_MANIFEST_URL";

// The check worker's result, posted with WM_ZOR_UPDATECHECKDONE.
struct TUpdateCheckPayload {
    ZORBool IsManual = ZOR_FALSE;
    int32_t ResultCode = 0;
    TZORUpdateInfo Info{};
    std::string ErrText; // the module's last error when ResultCode != 0
};

// The download worker's result, posted with WM_ZOR_DOWNLOADDONE.
struct TDownloadDonePayload {
    int32_t ResultCode = 0;
    std::string PackagePath;
    std::string VersionStr;
    std::string ErrText;
};

// What the flow needs of the window besides the dialogs.
class IZORUpdateView {
public:
    virtual ~IZORUpdateView() = default;
    virtual void SetCheckUpdatesEnabled(bool Enabled) = 0; // "Verificar atualizações"
    virtual void CloseMainWindow() = 0;                    // the close confirmed for the update
};

// True for an address beginning with "http://" or "https://" (ASCII case ignored).
bool IsWebAddress(const std::string& Url);
// True for an address beginning with "https://" (ASCII case ignored).
bool IsHttpsAddress(const std::string& Url);
// The page "Ver site" opens: the manifest's site address trimmed when it is a web address,
// else the built-in one (empty when that is not a web address either).
std::string SitePageFor(const TZORUpdateInfo& Info, const std::string& BuiltInSiteUrl);
// The package file for a version: <private per-user folder>/ZORVigil_Update/ZORVigil_<V>.zip;
// empty when the private folder cannot be had.
std::string UpdatePackagePathFor(const std::string& VersionText);
// The override of ZORVIGIL_MANIFEST_URL, or empty (unset, blank, or not https: refused with
// a line on standard error).
std::string ManifestUrlFromEnvironment();

class TZORUpdateFlow {
public:
    // Window: the handle results are posted to. The controller, dialogs and view outlive
    // the flow.
    TZORUpdateFlow(TZORController& Controller, IZORDialogs& Dialogs, IZORUpdateView& View,
                   ZORWindowHandle Window);
    ~TZORUpdateFlow(); // Shutdown()
    TZORUpdateFlow(const TZORUpdateFlow&) = delete;
    TZORUpdateFlow& operator=(const TZORUpdateFlow&) = delete;

    void StartUpdateCheckAsync(bool IsManual);
    void WMUpdateCheckDone(const TUpdateCheckPayload* Payload);
    void ShowUpdateAvailableDialog(const TZORUpdateInfo& Info);
    void StartUpdateDownloadAsync(const TZORUpdateInfo& Info);
    void WMUpdateDownloadDone(const TDownloadDonePayload* Payload);
    // Routes the two result messages; false for any other message.
    bool DispatchMessage(const TZORWindowMessageEvent& Message);

    bool CheckingUpdates() const { return FCheckingUpdates; }
    bool Downloading() const { return FDownloading; }
    // The manifest address a check uses: the override, else the configured one.
    std::string ManifestUrl() const;

    // The window closes: no result is handled any more, a download is asked to stop; no wait.
    void Cancel();
    // Cancel, then waits up to Bound for both workers; one still running then is handed to
    // the process. Safe to call twice.
    void Shutdown(std::chrono::milliseconds Bound = kExitWait);
    static constexpr std::chrono::milliseconds kExitWait{2000};

    struct TWorker; // a worker thread with its done and cancel flags

private:
    void ReportDownloadFailure(const std::string& Text); // history line and error box
    // A worker's result arrived: Busy cleared, the worker joined, the button enabled unless
    // the other worker runs; false once the flow has shut down.
    bool WorkerEnded(bool& Busy, std::unique_ptr<TWorker>& Worker, bool OtherBusy);

    TZORController& FController;
    IZORDialogs& FDialogs;
    IZORUpdateView& FView;
    ZORWindowHandle FWindow;
    std::string FManifestOverride;
    bool FCheckingUpdates = false;
    bool FDownloading = false;
    bool FShutDown = false;
    std::unique_ptr<TWorker> FCheck;
    std::unique_ptr<TWorker> FDownload;
};

// Workers that were still inside the update module when their flow ended. While any is,
// the update module must stay loaded; JoinOutstandingUpdateWorkers waits for them (the
// module's own connection and stall limits end them).
bool UpdateWorkersOutstanding();
void JoinOutstandingUpdateWorkers();
