// The update flow; see uUpdateFlow.h.
#include "uUpdateFlow.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "uAppWindowMessages.h"
#include "uZORErrors.h"
#include "uZORFiles.h"
#include "uZORStrings.h"
#include "uZORUserTemp.h"
#include "uZORWindowMessages.h"

namespace {

// Checks for a new version and downloads its package on worker threads, whose results come back as
// posted window messages. A check leads from StartUpdateCheckAsync to WMUpdateCheckDone and, if
// the user agrees, a download leads from StartUpdateDownloadAsync to WMUpdateDownloadDone, which
// launches the updater and closes the window. A worker holds copies and a shared sync block
// instead of a pointer to the flow, so it can outlive it. Shutdown cancels the workers, waits a
// limited time and parks those still running in a process-wide list to be joined later.
constexpr char kCrLf[] = "\r\n";
constexpr char kInternalError[] = "Erro interno inesperado.";
constexpr char kHttpsRequired[] = "O manifesto de atualização deve informar uma URL de download segura (https).";

std::string FieldText(const char16_t* Field, size_t Units)
{
    return Utf16ToUtf8(WideToString(Field, Units));
}

// The version text names a file: only digits and points, as the module writes it.
bool IsPlainVersionText(const std::string& Version)
{
    // A slash or a letter fails here, so the version cannot add a folder level to the path built
    // in UpdatePackagePathFor.
    if (Version.empty() || Version.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    // Points alone, such as "..", pass the first test and are refused here for lack of a digit.
    return Version.find_first_of("0123456789") != std::string::npos;
}

// The update module's entry points a worker calls: copies, so that a worker never reads the
// loader, which may be gone before the worker is.
struct TUpdEntries {
    TUpdCheckVersionFn Check = nullptr;
    TUpdDownloadPackageFn Download = nullptr;
    TGetLastErrorFn LastError = nullptr;
};

} // namespace

// One background job: the thread and the state it shares with the flow. It can be moved into the
// outstanding list because the mutex and the condition variable, which cannot be moved, sit behind
// the shared pointer.
struct TZORUpdateFlow::TWorker {
    struct TSync {
        std::mutex M;
        std::condition_variable Cv;
        // Read and written only with M held.
        bool Done = false;
        // Set at exit: a download stops at its next progress call, no result is posted.
        std::atomic<bool> Cancel{false};
    };
    std::shared_ptr<TSync> Sync = std::make_shared<TSync>();
    std::thread Thread;

    // The worker's last act; the thread then only returns.
    static void MarkDone(TSync& S)
    {
        {
            // Setting Done under the mutex means a waiter cannot miss the notification between
            // testing the flag and going to sleep.
            const std::lock_guard<std::mutex> lock(S.M);
            S.Done = true;
        }
        S.Cv.notify_all();
    }
    bool WaitUntil(std::chrono::steady_clock::time_point Deadline)
    {
        std::unique_lock<std::mutex> lock(Sync->M);
        // The predicate makes this return at once if the worker has already finished, and ignores
        // spurious wake-ups. False means the deadline passed with the worker still running.
        return Sync->Cv.wait_until(lock, Deadline, [this] { return Sync->Done; });
    }
    void Join()
    {
        // A thread that was never started, was already joined or was moved away is not joinable,
        // so repeated calls do nothing.
        if (Thread.joinable())
            Thread.join();
    }
};

namespace {

// Workers handed over by a flow that ended while they were still inside the update module.
struct TOutstandingWorkers {
    // Guards the list, and is not held while joining.
    std::mutex M;
    std::vector<TZORUpdateFlow::TWorker> Workers;
    ~TOutstandingWorkers() { JoinAll(); } // a joinable thread must never be destroyed
    void JoinAll()
    {
        std::vector<TZORUpdateFlow::TWorker> workers;
        {
            // The list is taken out under the lock and joined after its release, so a slow worker
            // does not block others who need the list. A worker added meanwhile waits for the next
            // call.
            const std::lock_guard<std::mutex> lock(M);
            workers.swap(Workers);
        }
        for (TZORUpdateFlow::TWorker& w : workers)
            w.Join();
    }
};

TOutstandingWorkers& Outstanding()
{
    // Built on first use and destroyed at process exit, where its destructor can block until the
    // remaining workers return.
    static TOutstandingWorkers workers;
    return workers;
}

// UserData is the TSync passed by StartUpdateDownloadAsync; the worker's lambda holds a shared
// pointer to it, so it stays valid for the whole download. The output is written only to request a
// stop.
void DownloadProgress(int64_t, int64_t, void* UserData, ZORBool* CancelDownload)
{
    if (static_cast<TZORUpdateFlow::TWorker::TSync*>(UserData)->Cancel.load())
        *CancelDownload = ZOR_TRUE;
}

} // namespace

bool IsWebAddress(const std::string& Url)
{
    return StartsWithAscii(Url, "http://") || StartsWithAscii(Url, "https://");
}

bool IsHttpsAddress(const std::string& Url) { return StartsWithAscii(Url, "https://"); }

std::string SitePageFor(const TZORUpdateInfo& Info, const std::string& BuiltInSiteUrl)
{
    // The manifest's page is opened by the desktop: anything but a web page (a local file,
    // another program's scheme) falls back to the vendor's own address.
    const std::string site = TrimBlanks(FieldText(Info.SiteUrl, 1024));
    if (IsWebAddress(site))
        return site;
    const std::string builtIn = TrimBlanks(BuiltInSiteUrl);
    // The built-in address has to pass the same test. An empty result makes
    // ShowUpdateAvailableDialog open nothing.
    return IsWebAddress(builtIn) ? builtIn : std::string();
}

std::string UpdatePackagePathFor(const std::string& VersionText)
{
    std::string folder, error;
    // An unacceptable version is refused before the temporary folder is asked for. Both failures
    // return an empty path, which the caller reports with one text.
    if (!IsPlainVersionText(VersionText) || !ZORUserTempFolder(folder, error))
        return {};
    // Version "2.1.0" ends in "/ZORVigil_Update/ZORVigil_2.1.0.zip", and the same version always
    // maps to the same name within that folder.
    return folder + "/ZORVigil_Update/ZORVigil_" + VersionText + ".zip";
}

std::string ManifestUrlFromEnvironment()
{
    const char* value = std::getenv(kManifestUrlVariable);
    // getenv returns null for an unset variable, and a string_view must not be built from null.
    const std::string url = value ? TrimBlanks(std::string_view(value)) : std::string();
    if (url.empty())
        return {};
    // A refused value counts as not set, so ManifestUrl falls back to the configured address.
    if (!IsHttpsAddress(url)) {
        std::fprintf(stderr, "ZOR Ravelo: %s ignorado: o endereço precisa começar com https://.\n",
                     kManifestUrlVariable);
        return {};
    }
    return url;
}

// The environment override is read once, here; changing the variable later has no effect on this
// flow.
TZORUpdateFlow::TZORUpdateFlow(TZORController& Controller, IZORDialogs& Dialogs, IZORUpdateView& View,
                               ZORWindowHandle Window)
    : FController(Controller), FDialogs(Dialogs), FView(View), FWindow(Window),
      FManifestOverride(ManifestUrlFromEnvironment())
{
}

// After an explicit Shutdown both worker pointers are empty, so this second call has nothing left
// to wait for.
TZORUpdateFlow::~TZORUpdateFlow() { Shutdown(); }

std::string TZORUpdateFlow::ManifestUrl() const
{
    // The configuration is read at each call, so a changed address applies to the next check
    // unless the override is set.
    return FManifestOverride.empty() ? FController.Config().UpdateManifestUrl : FManifestOverride;
}

void TZORUpdateFlow::StartUpdateCheckAsync(bool IsManual)
{
    // Only one check runs at a time. A manual request made during an automatic check is dropped
    // without a message.
    if (FShutDown || FController.ShutdownConfirmed() || !FController.LoadedOk() || FCheckingUpdates)
        return;
    const std::string url = ManifestUrl();
    // A blank address ends the check silently, even a manual one.
    if (TrimBlanks(url).empty())
        return;
    if (AsciiLower(url).find(kUpdatePlaceholderDomain) != std::string::npos) {
        if (IsManual)
            FDialogs.ShowAppMessage("O servidor de atualização ainda não foi configurado.",
                                    TZORMsgKind::Information, ZOR_MB_OK);
        return;
    }
    FCheckingUpdates = true;
    // An automatic check leaves the button enabled; a click in the meantime is stopped by the
    // guard above.
    if (IsManual)
        FView.SetCheckUpdatesEnabled(false);

    // Replacing FCheck destroys the old std::thread, and destroying one that is still joinable
    // terminates the program.
    if (FCheck)
        FCheck->Join(); // the previous check has posted its result and is ending
    FCheck = std::make_unique<TWorker>();
    const TZORModules& m = FController.Modules();
    const TUpdEntries entries{m.UpdCheckVersion, m.UpdDownloadPackage, m.UpdGetLastError};
    try {
        // Everything is captured by value and "this" is left out, because the flow may be gone
        // while the module call is still running. IsManual travels with the payload so that the
        // result handler knows whether to show a box.
        FCheck->Thread = std::thread([sync = FCheck->Sync, entries, url, IsManual, wnd = FWindow] {
            auto payload = std::make_unique<TUpdateCheckPayload>();
            payload->IsManual = ZORBoolOf(IsManual);
            payload->ResultCode = entries.Check(Utf8ToUtf16(url).c_str(), kZORVersionMajor, kZORVersionMinor,
                                                kZORVersionPatch, &payload->Info);
            if (payload->ResultCode != 0)
                payload->ErrText = TZORModules::GetLastErrorText(entries.LastError);
            if (!sync->Cancel.load())
                ZORPostWindowPayload(wnd, WM_ZOR_UPDATECHECKDONE, std::move(payload));
            // Done is marked after posting, so whoever sees it set knows the worker no longer uses
            // the window handle.
            TWorker::MarkDone(*sync);
        });
    } catch (const std::system_error&) {
        // std::thread throws when no thread can be started. The state is rolled back because a
        // flag left set would block every later check.
        FCheck.reset();
        FCheckingUpdates = false;
        FView.SetCheckUpdatesEnabled(!FDownloading);
        FController.LogHistory(std::string("Erro ao verificar atualizações: ") + kInternalError);
    }
}

// The common start of both result handlers: Busy and Worker belong to the job that ended,
// OtherBusy to the other one. False tells the handler to do nothing more.
bool TZORUpdateFlow::WorkerEnded(bool& Busy, std::unique_ptr<TWorker>& Worker, bool OtherBusy)
{
    // A result posted before the cancellation can still arrive after it.
    if (FShutDown)
        return false;
    // Cleared before the handler shows a box, so the user's answer can lead to new work.
    Busy = false;
    if (Worker)
        Worker->Join(); // it has posted its result and is returning
    // The button comes back only when the other job is not running either.
    FView.SetCheckUpdatesEnabled(!OtherBusy);
    return true;
}

void TZORUpdateFlow::WMUpdateCheckDone(const TUpdateCheckPayload* Payload)
{
    // WorkerEnded stands first so that the flag, the thread and the button are settled even when
    // the payload is missing.
    if (!WorkerEnded(FCheckingUpdates, FCheck, FDownloading) || !Payload)
        return;
    const bool manual = Payload->IsManual != ZOR_FALSE;
    // An automatic check only logs a failure and says nothing when the program is up to date; an
    // available update is offered in both cases.
    if (Payload->ResultCode != 0) {
        FController.LogHistory("Erro ao verificar atualizações: " + Payload->ErrText);
        if (manual)
            FDialogs.ShowAppMessage("Não foi possível verificar atualizações:" + std::string(kCrLf) + Payload->ErrText,
                                    TZORMsgKind::Warning, ZOR_MB_OK);
    } else if (Payload->Info.UpdateAvailable != ZOR_FALSE) {
        ShowUpdateAvailableDialog(Payload->Info);
    } else if (manual) {
        FDialogs.ShowAppMessage("Você já está utilizando a versão mais recente do ZOR Ravelo.",
                                TZORMsgKind::Information, ZOR_MB_OK);
    }
}

void TZORUpdateFlow::ShowUpdateAvailableDialog(const TZORUpdateInfo& Info)
{
    const std::string version = FieldText(Info.LatestVersionStr, 32);
    switch (FDialogs.AskUpdateAvailable(version)) {
    case TZORUpdateChoice::VisitSite: {
        const std::string page = SitePageFor(Info, FController.Config().UpdateSiteUrl);
        if (!page.empty())
            FDialogs.OpenUrl(page);
        break;
    }
    case TZORUpdateChoice::Update:
        if (FDialogs.ShowAppMessage(StrFormat("Deseja autorizar o download da versão %s?", version.c_str()),
                                    TZORMsgKind::Confirmation, ZOR_MB_YESNO) == ZOR_MR_YES)
            StartUpdateDownloadAsync(Info);
        break;
    case TZORUpdateChoice::NotNow:
        break; // the next check offers it again
    }
}

void TZORUpdateFlow::StartUpdateDownloadAsync(const TZORUpdateInfo& Info)
{
    // A box answered while the program was ending must not start anything.
    if (FShutDown || FController.ShutdownConfirmed() || FDownloading)
        return;
    const std::string dlUrl = TrimBlanks(FieldText(Info.DownloadUrl, 1024));
    const std::string shaStr = TrimBlanks(FieldText(Info.ExpectedSha256, 128));
    const std::string verStr = FieldText(Info.LatestVersionStr, 32);
    const std::string destPkg = UpdatePackagePathFor(verStr);

    // The module checks the manifest's address but downloads over plain http as well; the
    // package is only ever fetched over https.
    std::string refusal;
    // The first reason that applies is the one reported; an empty refusal lets the download start.
    if (!IsHttpsAddress(dlUrl))
        refusal = kHttpsRequired;
    else if (destPkg.empty())
        refusal = "Não foi possível criar pasta temporária de download.";
    else if (!FController.Modules().UpdDownloadPackage)
        refusal = kInternalError;
    if (refusal.empty()) {
        if (FDownload)
            FDownload->Join();
        FDownload = std::make_unique<TWorker>();
        const TZORModules& m = FController.Modules();
        const TUpdEntries entries{m.UpdCheckVersion, m.UpdDownloadPackage, m.UpdGetLastError};
        try {
            FDownload->Thread = std::thread([sync = FDownload->Sync, entries, dlUrl, shaStr, verStr, destPkg,
                                             wnd = FWindow] {
                auto payload = std::make_unique<TDownloadDonePayload>();
                payload->PackagePath = destPkg;
                payload->VersionStr = verStr;
                payload->ResultCode = entries.Download(Utf8ToUtf16(dlUrl).c_str(), Utf8ToUtf16(destPkg).c_str(),
                                                       Utf8ToUtf16(shaStr).c_str(), DownloadProgress, sync.get());
                if (payload->ResultCode != 0)
                    payload->ErrText = TZORModules::GetLastErrorText(entries.LastError);
                if (!sync->Cancel.load())
                    ZORPostWindowPayload(wnd, WM_ZOR_DOWNLOADDONE, std::move(payload));
                TWorker::MarkDone(*sync);
            });
        } catch (const std::system_error&) {
            // A thread that cannot be started becomes a refusal too, and so takes the same
            // reporting path as the checks above.
            FDownload.reset();
            refusal = kInternalError;
        }
    }
    if (!refusal.empty())
        return ReportDownloadFailure(refusal);
    // Reached only once the thread has started, so a refused download leaves the flag and the
    // button as they were.
    FDownloading = true;
    FView.SetCheckUpdatesEnabled(false);
}

void TZORUpdateFlow::ReportDownloadFailure(const std::string& Text)
{
    // Logged before the box, so the history has the failure even while the box waits for an
    // answer.
    FController.LogHistory("Erro no download da atualização: " + Text);
    FDialogs.ShowAppMessage("Falha ao baixar atualização:" + std::string(kCrLf) + Text, TZORMsgKind::Error, ZOR_MB_OK);
}

void TZORUpdateFlow::WMUpdateDownloadDone(const TDownloadDonePayload* Payload)
{
    if (!WorkerEnded(FDownloading, FDownload, FCheckingUpdates) || !Payload)
        return;
    if (Payload->ResultCode != 0)
        return ReportDownloadFailure(Payload->ErrText);
    std::string question = StrFormat("O download da versão %s foi concluído e validado.\r\n"
                                     "Deseja fechar o ZOR Ravelo e instalar a atualização agora?",
                                     Payload->VersionStr.c_str());
    if (FController.IsBusy())
        question += "\r\n\r\nAs gravações em andamento serão finalizadas com segurança antes da instalação.";
    if (FDialogs.ShowAppMessage(question, TZORMsgKind::Confirmation, ZOR_MB_YESNO) != ZOR_MR_YES)
        return; // the package stays; a later download replaces it
    if (FShutDown || FController.ShutdownConfirmed())
        return; // the session ended while the question was open

    const TZORAppPaths& paths = FController.Paths();
    const std::string updater = paths.AppDir + "/ZORUpdater";
    // The updater gets the name of the running executable; the fixed name serves only when the
    // path yields none.
    std::string exeName = ZORFileNameOf(paths.ExePath);
    if (exeName.empty())
        exeName = "ZORVigil";
    // Tested again: the device may have gone or come back while the question was open.
    const bool wasBusy = FController.IsBusy();
    // Recording stops before the updater is launched; wasBusy is kept so that the failure branch
    // can resume it.
    if (wasBusy)
        FController.StopRecording(ZOR_STOP_REASON_SESSION);

    TZORModules& m = FController.Modules();
    // A missing entry point becomes ERR_INTERNAL and takes the same failure branch as a failed
    // launch. The process id tells the updater which process to wait for.
    const int32_t rc = m.UpdLaunchUpdater
                           ? m.UpdLaunchUpdater(Utf8ToUtf16(updater).c_str(), Utf8ToUtf16(Payload->PackagePath).c_str(),
                                                Utf8ToUtf16(paths.AppDir).c_str(), Utf8ToUtf16(exeName).c_str(),
                                                static_cast<uint32_t>(getpid()))
                           : ERR_INTERNAL;
    if (rc != 0) {
        // With no entry point no call was made, so the module's last error would not describe this
        // failure.
        const std::string e = m.UpdLaunchUpdater ? TZORModules::GetLastErrorText(m.UpdGetLastError) : kInternalError;
        FController.LogHistory("Erro ao iniciar instalador de atualização: " + e);
        // Nothing will install and restart the program, so a station that was on the air
        // goes back on the air at once, not once someone has answered the box.
        if (wasBusy && !FController.ShutdownConfirmed())
            FController.StartRecording();
        FDialogs.ShowAppMessage("Não foi possível iniciar a instalação:" + std::string(kCrLf) + e,
                                TZORMsgKind::Error, ZOR_MB_OK);
        return;
    }
    // Set before the events are delivered and the window closes, so that the guards on new checks
    // and downloads already hold.
    FController.SetShutdownConfirmed();
    FController.DeliverPendingEvents(); // the files the stop closed, before the last line
    FController.LogHistory("Software encerrado para instalação de atualização.");
    FView.CloseMainWindow(); // the updater waits for this process to end
}

bool TZORUpdateFlow::DispatchMessage(const TZORWindowMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_ZOR_UPDATECHECKDONE:
        // A message without a payload still counts as handled; the handlers test for null
        // themselves.
        WMUpdateCheckDone(ZORWindowMessagePayload<TUpdateCheckPayload>(&Message));
        return true;
    case WM_ZOR_DOWNLOADDONE:
        WMUpdateDownloadDone(ZORWindowMessagePayload<TDownloadDonePayload>(&Message));
        return true;
    default:
        return false;
    }
}

// Sets the flags without waiting, so it can be called ahead of Shutdown to give the workers a head
// start. Calling it again changes nothing.
void TZORUpdateFlow::Cancel()
{
    FShutDown = true;
    for (TWorker* w : {FCheck.get(), FDownload.get()})
        if (w)
            w->Sync->Cancel.store(true);
}

void TZORUpdateFlow::Shutdown(std::chrono::milliseconds Bound)
{
    Cancel();
    // Both workers share one deadline. With a bound of 3000 ms, a check that takes 2000 ms leaves
    // 1000 ms for the download.
    const auto deadline = std::chrono::steady_clock::now() + Bound;
    for (std::unique_ptr<TWorker>* w : {&FCheck, &FDownload}) {
        if (!*w)
            continue;
        // Once Done is set the thread only has to return, so this join is short.
        if ((*w)->WaitUntil(deadline)) {
            (*w)->Join();
        } else {
            // The thread keeps running under the list's ownership. The TWorker left behind is no
            // longer joinable, so the reset below may destroy it.
            TOutstandingWorkers& o = Outstanding();
            const std::lock_guard<std::mutex> lock(o.M);
            o.Workers.push_back(std::move(**w));
        }
        w->reset();
    }
}

bool UpdateWorkersOutstanding()
{
    TOutstandingWorkers& o = Outstanding();
    const std::lock_guard<std::mutex> lock(o.M);
    for (TZORUpdateFlow::TWorker& w : o.Workers) {
        // The list's mutex is taken before the worker's. MarkDone takes only the worker's, so the
        // two cannot deadlock.
        const std::lock_guard<std::mutex> done(w.Sync->M);
        // A finished worker stays in the list until it is joined but does not count as
        // outstanding.
        if (!w.Sync->Done)
            return true;
    }
    return false;
}

// Waits without a time limit. A download stops at its next progress call, but a version check is
// given no cancel hook and runs until the module returns.
void JoinOutstandingUpdateWorkers() { Outstanding().JoinAll(); }
