// ZOR_Update: reads the update manifest, downloads and verifies the package, and hands it
// to the updater program.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "uHttpGet.h"
#include "uSha256.h"
#include "uUpdateManifest.h"
#include "uZORFiles.h"
#include "uZORModule.h"
#include "uZORSpawn.h"
#include "uZORStrings.h"
#include "uZORSystemErrors.h"
#include "uZORUniqueFd.h"
#include "uZORUserTemp.h"

namespace {

// Provides the steps of an update as separate exports: read the manifest, fetch the package, check
// a file's digest and start the updater. The manifest check hands out the URL and expected digest
// that the download takes as input, while GLastError is the only state kept between calls. A
// download streams into a part file, which is synced, closed and hashed before it gets its final
// name. The launch copies the updater into a work folder and starts that copy. Exports run inside
// ZORGuarded and return a code, leaving the failure text in GLastError.
TZORLastErrorHolder* GLastError = nullptr;

constexpr const char* kUserAgent = "ZORVigil-Updater/" ZOR_PROJECT_VERSION_TEXT;
constexpr const char* kWorkFolderName = "ZORVigil_Update";
constexpr const char* kUpdaterCopyName = "ZORUpdater";
// Upper bounds on what a server may send: a manifest is a few hundred bytes, a package a
// few megabytes.
constexpr int64_t kMaxManifestBytes = 1 << 20;
// Works out at 536,870,912 bytes (512 MiB); TransferInto passes it on as the body cap.
constexpr int64_t kMaxPackageBytes = int64_t(512) << 20;

// Adapts the HTTP client's receive notification to the caller's progress callback.
class TDownloadProgressHelper {
public:
    TDownloadProgressHelper(TZORDownloadProgressCallback Cb, void* UserData)
        : FCb(Cb), FUserData(UserData)
    {
    }
    // AAbort is only ever raised here, never lowered, so the caller must start it at false.
    // FCancelled remembers that the stop came from the callback, which lets the download tell a
    // cancel from a failed write.
    void OnReceiveData(int64_t AContentLength, int64_t AReadCount, bool& AAbort)
    {
        if (!FCb)
            return;
        // Preset to false, so a callback that leaves the flag alone lets the transfer go on.
        ZORBool cancel = ZOR_FALSE;
        // The order is turned round here: the callback takes the bytes received first, then the
        // announced length, which is -1 when unknown.
        FCb(AReadCount, AContentLength, FUserData, &cancel);
        if (cancel != ZOR_FALSE) {
            AAbort = true;
            FCancelled = true;
        }
    }
    bool Cancelled() const { return FCancelled; }

private:
    TZORDownloadProgressCallback FCb;
    void* FUserData;
    bool FCancelled = false;
};

// fsync + close; false (errno set) when either failed.
bool SyncAndClose(TZORUniqueFd& Fd)
{
    // The descriptor is closed even when the sync failed. Since close may overwrite errno, the
    // sync's error is saved and put back, so when both fail the first cause is reported.
    const bool synced = ::fsync(Fd.Get()) == 0;
    const int savedErrno = errno;
    const bool closed = Fd.Close() == 0;
    if (!synced)
        errno = savedErrno;
    return synced && closed;
}


// Brings the caller's digest to the form Sha256OfFile produces. Digests are compared as plain
// strings, so upper-case letters or surrounding blanks would otherwise count as a mismatch.
std::string ExpectedDigestText(const char16_t* ExpectedSha256)
{
    return AsciiLower(TrimBlanks(WideToUtf8(ExpectedSha256)));
}

// The package being downloaded: a ".part" file that only this download created, removed on
// every path unless it was committed under its final name.
class TPartFile {
public:
    explicit TPartFile(std::string Path) : FPath(std::move(Path)) {}
    ~TPartFile()
    {
        // Closes the descriptor first on the paths that never reached SyncAndClose. FCreated then
        // keeps a failed Create from removing a file that belongs to someone else.
        FFd.Close();
        if (FCreated && !FCommitted)
            ::unlink(FPath.c_str());
    }
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;

    // O_EXCL|O_NOFOLLOW: the name was just removed, so anything found there now was planted
    // and is not ours to remove. False with errno set.
    bool Create()
    {
        FFd.Reset(::open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        FCreated = FFd.Valid();
        return FCreated;
    }
    int Fd() const { return FFd.Get(); }
    const std::string& Path() const { return FPath; }
    // fsync + close; false (errno set) when either failed.
    bool SyncAndClose() { return ::SyncAndClose(FFd); }
    // Renames the closed file to Dest, replacing it; from then on it is no longer removed.
    bool CommitAs(const std::string& Dest)
    {
        // DownloadPackage forms the part name by adding a suffix to Dest, so both lie in one
        // folder and the rename swaps the name in a single step. If it fails, FCommitted stays
        // false and the destructor removes the part.
        FCommitted = ::rename(FPath.c_str(), Dest.c_str()) == 0;
        return FCommitted;
    }

private:
    const std::string FPath;
    TZORUniqueFd FFd;
    bool FCreated = false;
    bool FCommitted = false;
};

// How the transfer into the part file ended, as far as the download is concerned.
struct TTransferOutcome {
    THttpGetResult Response;
    bool Cancelled = false;  // the progress callback asked to stop
    bool Closed = false;     // the part file was synced and closed
    // Meaningful only while Closed is false; after a good close it holds whatever errno happened
    // to say.
    std::string CloseError;
};

// Streams Url into the part file, reporting progress to the caller's callback.
TTransferOutcome TransferInto(TPartFile& Part, const std::string& Url, TZORDownloadProgressCallback ProgressCb,
                              void* UserData)
{
    TDownloadProgressHelper progress(ProgressCb, UserData);
    int64_t received = 0;
    int64_t contentLength = -1;
    THttpGetRequest request;
    request.Url = Url;
    request.ConnectTimeoutMs = 10000;
    request.StallTimeoutSec = 30;
    request.MaxBodyBytes = kMaxPackageBytes;
    request.OnData = [&](std::string_view Data, int64_t ContentLength, std::string& Why) {
        if (!ZORWriteAll(Part.Fd(), Data.data(), Data.size())) {
            Why = std::strerror(errno);
            return false;
        }
        received += static_cast<int64_t>(Data.size());
        contentLength = ContentLength;
        bool abort = false;
        progress.OnReceiveData(ContentLength, received, abort);
        return !abort;
    };
    // A stalled server sends nothing to report; the caller is still asked whether to go on,
    // so that a cancel ends the download within about a second, not at the stall limit.
    request.ShouldStop = [&] {
        bool abort = false;
        progress.OnReceiveData(contentLength, received, abort);
        return abort;
    };
    TTransferOutcome outcome;
    outcome.Response = HttpGet(request);
    outcome.Closed = Part.SyncAndClose();
    outcome.CloseError = std::strerror(errno);
    outcome.Cancelled = progress.Cancelled();
    return outcome;
}

// The endings of a transfer that yields no package, each as the export's failure; ERR_OK
// when the part file holds a whole answer to check.
int32_t FailUnusableTransfer(const TTransferOutcome& Outcome)
{
    // The order of these tests picks the message. A cancel also leaves Completed false, so testing
    // Completed first would report the user's own choice as a download failure.
    if (Outcome.Cancelled)
        return GLastError->Fail(ERR_UPDATE_DOWNLOAD, "Download cancelado pelo usuário.");
    if (!Outcome.Response.Completed)
        return GLastError->Fail(ERR_UPDATE_DOWNLOAD, "Falha durante o download: " + Outcome.Response.Error);
    if (!Outcome.Closed)
        return GLastError->Fail(ERR_UPDATE_DOWNLOAD, "Falha durante o download: " + Outcome.CloseError);
    // A 404 still completes, with its error page saved in the part file. Only 200 is accepted, so
    // an answer such as 206 with partial content is refused too.
    if (Outcome.Response.Status != 200)
        return GLastError->Fail(ERR_UPDATE_DOWNLOAD,
                                StrFormat("Erro HTTP %ld ao baixar pacote.", Outcome.Response.Status));
    return ERR_OK;
}

bool PartMatchesDigest(const TPartFile& Part, const std::string& Expected)
{
    std::string digest, why;
    // A part file that cannot be read back counts as a mismatch, and the read error itself is
    // dropped.
    return Sha256OfFile(Part.Path(), digest, why) && digest == Expected;
}


std::string QuotedCommandLine(const std::string& Program, uint32_t Pid, const std::string& Package,
                              const std::string& InstallDir, const std::string& ExeName)
{
    return StrFormat("\"%s\" --pid %u --package \"%s\" --installdir \"%s\" --exe \"%s\"",
                     Program.c_str(), Pid, Package.c_str(), InstallDir.c_str(), ExeName.c_str());
}

int32_t DownloadPackage(const char16_t* DownloadUrl, const char16_t* DestFile,
                        const char16_t* ExpectedSha256, TZORDownloadProgressCallback ProgressCb,
                        void* UserData)
{
    const std::string url = WideToUtf8(DownloadUrl);
    const std::string dest = WideToUtf8(DestFile);
    if (url.empty() || dest.empty())
        return GLastError->Fail(ERR_INVALID_PARAM, "Parâmetros de download inválidos.");
    const std::string partFile = dest + ".part";
    const std::string expected = ExpectedDigestText(ExpectedSha256);
    if (!IsLowerHexSha256(expected))
        return GLastError->Fail(ERR_UPDATE_INTEGRITY,
                                "Atualização recusada: SHA-256 esperado ausente ou inválido.");

    std::error_code ec;
    std::filesystem::create_directories(ZORFolderOf(dest), ec);
    if (ec)
        return GLastError->Fail(ERR_IO, "Não foi possível criar pasta temporária de download.");
    ::unlink(partFile.c_str());
    ::unlink(dest.c_str());

    // From here on the part file is removed on every path but success.
    TPartFile part(partFile);
    if (!part.Create())
        return GLastError->Fail(ERR_UPDATE_DOWNLOAD,
                                std::string("Falha durante o download: ") + std::strerror(errno));
    const TTransferOutcome outcome = TransferInto(part, url, ProgressCb, UserData);
    if (const int32_t failed = FailUnusableTransfer(outcome); failed != ERR_OK)
        return failed;
    if (!PartMatchesDigest(part, expected))
        return GLastError->Fail(ERR_UPDATE_INTEGRITY,
                                "O arquivo baixado falhou na verificação de integridade SHA-256.");
    if (!part.CommitAs(dest))
        return GLastError->Fail(ERR_IO, "Não foi possível finalizar o arquivo de atualização baixado.");
    GLastError->Clear();
    return ERR_OK;
}

int32_t LaunchUpdater(const char16_t* UpdaterExePath, const char16_t* PackagePath,
                      const char16_t* InstallDir, const char16_t* MainExeName, uint32_t MainPid)
{
    if (!UpdaterExePath || !PackagePath || !InstallDir || !MainExeName)
        return GLastError->Fail(ERR_INVALID_PARAM, "Parâmetros inválidos para iniciar o atualizador.");
    const std::string updater = WideToUtf8(UpdaterExePath);
    if (!ZORIsRegularFile(updater))
        return GLastError->Fail(ERR_NOT_FOUND, "Componente auxiliar ZORUpdater não encontrado.");

    std::string workFolder, why;
    if (!ZORUserTempSubfolder(kWorkFolderName, workFolder, why)) {
        std::fprintf(stderr, "ZOR_Update: pasta de trabalho recusada: %s\n", why.c_str());
        return GLastError->Fail(ERR_IO, "Não foi possível preparar diretório temporário de atualização.");
    }
    const std::string copy = workFolder + "/" + kUpdaterCopyName;
    if (!ZORReplaceWithCopy(updater, copy, 0700))
        return GLastError->Fail(ERR_IO, "Não foi possível preparar o auxiliar de atualização.");

    const std::string installDir = ZORWithoutTrailingSlashes(WideToUtf8(InstallDir));
    const std::string package = WideToUtf8(PackagePath);
    const std::string exeName = WideToUtf8(MainExeName);
    const std::vector<std::string> args = {"--pid",        std::to_string(MainPid), "--package",
                                           package,        "--installdir",          installDir,
                                           "--exe",        exeName};
    // The quoted form is for the log only; the program receives the argument vector.
    std::fprintf(stderr, "ZOR_Update: iniciando %s\n",
                 QuotedCommandLine(copy, MainPid, package, installDir, exeName).c_str());
    const int rc = ZORSpawnDetached(copy, args, workFolder);
    if (rc != 0)
        return GLastError->Fail(ERR_UPDATE_LAUNCH,
                                StrFormat("Falha ao iniciar auxiliar de atualização (%s).", ZORSystemErrorText(rc).c_str()));
    GLastError->Clear();
    return ERR_OK;
}

ZOR_DEFINE_MODULE_LIFETIME(GLastError, HttpGlobalInit, HttpGlobalCleanup)

} // namespace

ZOR_DEFINE_MODULE_IDENTITY(ZORUpd, MODULE_ID_UPDATE, GLastError)

ZOR_EXPORT int32_t ZORUpd_CheckVersion(const char16_t* ManifestUrl, uint16_t CurMajor,
                                       uint16_t CurMinor, uint16_t CurPatch, TZORUpdateInfo* Info)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (!Info)
            return GLastError->Fail(ERR_INVALID_PARAM, u"");
        *Info = TZORUpdateInfo{};
        // The structure is reset and its size set before the first step that can fail after the
        // null check, so later failures leave no values from an earlier call in it.
        Info->StructSize = sizeof(TZORUpdateInfo);
        const std::string url = WideToUtf8(ManifestUrl);
        if (url.empty())
            return GLastError->Fail(ERR_INVALID_PARAM, "URL do servidor de atualização não informada.");

        std::string body;
        THttpGetRequest request;
        request.Url = url;
        request.ConnectTimeoutMs = 8000;
        request.StallTimeoutSec = 10;
        request.MaxBodyBytes = kMaxManifestBytes;
        request.UserAgent = kUserAgent;
        // The length and reason parameters are not needed, as this receiver never stops the
        // transfer. MaxBodyBytes keeps body from growing past 1 MiB (1,048,576 bytes).
        request.OnData = [&](std::string_view Data, int64_t, std::string&) {
            body.append(Data);
            return true;
        };
        const THttpGetResult response = HttpGet(request);
        if (!response.Completed)
            return GLastError->Fail(ERR_UPDATE_SERVER,
                                    "Erro ao consultar servidor de atualização: " + response.Error);
        // Redirects were already followed by HttpGet, so this is the status of the last answer.
        // Without the test an error page would be parsed as a manifest.
        if (response.Status != 200)
            return GLastError->Fail(ERR_UPDATE_SERVER,
                                    StrFormat("Servidor de atualização retornou status HTTP %ld.",
                                              response.Status));

        const TManifestCheck m = EvaluateManifest(body, TZORVersion{CurMajor, CurMinor, CurPatch});
        // The evaluation's own code and message are passed on unchanged, and Info keeps its reset
        // values.
        if (m.Code != ERR_OK)
            return GLastError->Fail(m.Code, m.Message);

        // A successful check fills the version, URLs and digest even when UpdateAvailable is
        // false, so callers must go by that flag.
        Info->UpdateAvailable = ZORBoolOf(m.UpdateAvailable);
        Info->LatestMajor = m.Latest.Major;
        Info->LatestMinor = m.Latest.Minor;
        Info->LatestPatch = m.Latest.Patch;
        // The check refused any text that these fields would cut.
        CopyToWideBuffer(Utf8ToUtf16(m.LatestText), Info->LatestVersionStr, 32);
        CopyToWideBuffer(Utf8ToUtf16(m.DownloadUrl), Info->DownloadUrl, 1024);
        CopyToWideBuffer(Utf8ToUtf16(m.SiteUrl), Info->SiteUrl, 1024);
        CopyToWideBuffer(Utf8ToUtf16(m.Sha256), Info->ExpectedSha256, 128);
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORUpd_DownloadPackage(const char16_t* DownloadUrl, const char16_t* DestFile,
                                          const char16_t* ExpectedSha256,
                                          TZORDownloadProgressCallback ProgressCb, void* UserData)
{
    // ProgressCb runs on the calling thread, inside this call, so a slow callback holds up the
    // transfer, and UserData must stay valid until the call returns.
    return ZORGuarded(GLastError, [&]() {
        return DownloadPackage(DownloadUrl, DestFile, ExpectedSha256, ProgressCb, UserData);
    });
}

ZOR_EXPORT int32_t ZORUpd_VerifySha256(const char16_t* FilePath, const char16_t* ExpectedSha256,
                                       ZORBool* IsValid)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        // Cleared first, so a failure of any later step reads as not valid. The pointer may be
        // null; then the call only tells whether the file could be hashed.
        if (IsValid)
            *IsValid = ZOR_FALSE;
        const std::string path = WideToUtf8(FilePath);
        if (!FilePath || !ZORIsRegularFile(path))
            return GLastError->Fail(ERR_NOT_FOUND, "Arquivo para verificação não encontrado.");
        std::string digest, why;
        if (!Sha256OfFile(path, digest, why))
            return GLastError->Fail(ERR_IO, "Erro ao calcular SHA-256: " + why);
        // A mismatch is an answer, not an error: the call returns ERR_OK with IsValid false. The
        // expected text is not checked for form here, but a malformed one cannot equal 64
        // hexadecimal digits and so gives false as well.
        if (IsValid)
            *IsValid = ZORBoolOf(digest == ExpectedDigestText(ExpectedSha256));
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORUpd_LaunchUpdater(const char16_t* UpdaterExePath, const char16_t* PackagePath,
                                        const char16_t* InstallDir, const char16_t* MainExeName,
                                        uint32_t MainPid)
{
    return ZORGuarded(GLastError, [&]() {
        return LaunchUpdater(UpdaterExePath, PackagePath, InstallDir, MainExeName, MainPid);
    });
}
