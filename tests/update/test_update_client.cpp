// ZOR_Update against local HTTP and HTTPS servers: manifest check, download with digest
// check, progress and cancel, the transport rules (verified TLS, no downgrade on a
// redirect, stall limit) and the file digest export.
#include <memory>

#include "uUpdateTestSupport.h"
#include "uZORErrors.h"

namespace {

// Runs the update exports against an HTTP and an HTTPS server on this machine, both serving one
// scratch www folder. The fixture starts the servers once for the suite; a test publishes its
// files there, calls Check or Download, then compares the return code, the last error text and
// what was left in the record or on disk. Published files stay for the whole suite, so each test
// uses file names of its own. CURL_CA_BUNDLE belongs to the whole process: SetUp clears it and
// RequireTls sets it, which keeps trust in the test authority from carrying over into the next
// test.
const std::string kUpdateAgent = "ZORVigil-Updater/1.0.2";

class UpdateClient : public ::testing::Test {
protected:
    // Runs once before the first test. The order matters: the scratch folder comes first because
    // everything else lives in it, and the certificates must exist before the HTTPS server is
    // given their paths.
    static void SetUpTestSuite()
    {
        IsolateNetworkEnvironment();
        FScratch = new TZORScratchFolder("update-client", ZOR_TEST_BINDIR);
        FRoot = FScratch->Dir() / "www";
        fs::create_directories(FRoot);
        const fs::path certs = FScratch->Dir() / "certs";
        fs::create_directories(certs);
        FHaveCerts = MakeTestCertificates(certs);
        FHttp = new TTestServer(FRoot);
        // Without certificates FHttps stays null and the plain HTTP tests can still run.
        if (FHaveCerts)
            FHttps = new TTestServer(FRoot, (certs / "server.pem").string(), (certs / "server.key").string());
        FCaFile = (certs / "ca.pem").string();
    }
    // The servers go before the scratch folder they serve from. Deleting a null FHttps does
    // nothing. The pointers are reset because the suite can be set up again in the same process
    // (--gtest_repeat), and a round without certificates must not find the old FHttps.
    static void TearDownTestSuite()
    {
        delete FHttps;
        delete FHttp;
        delete FScratch;
        FHttps = FHttp = nullptr;
        FScratch = nullptr;
    }
    // A fatal failure here makes GoogleTest skip the test body, so tests can use FHttp and Api
    // without checking them again.
    void SetUp() override
    {
        ASSERT_GT(FHttp->Port(), 0) << "HTTP test server did not start";
        Api = &TUpdateApi::Get();
        ASSERT_TRUE(Api->IsLoaded());
        // Undoes an earlier test's RequireTls; test order therefore does not decide which
        // authorities are trusted.
        unsetenv("CURL_CA_BUNDLE");
    }
    void RequireTls()
    {
        // Checked ahead of the port, since FHttps is null when the certificates could not be made.
        ASSERT_TRUE(FHaveCerts) << "openssl could not make the test certificates";
        ASSERT_GT(FHttps->Port(), 0) << "HTTPS test server did not start";
        setenv("CURL_CA_BUNDLE", FCaFile.c_str(), 1);
    }

    static std::string Http(const std::string& Path) { return FHttp->Url("http", Path); }
    static std::string Https(const std::string& Path) { return FHttps->Url("https", Path); }
    static void Publish(const std::string& Name, const std::string& Content) { WriteFileText(FRoot / Name, Content); }

    // The default version 1.0.2 plays the installed program, so a manifest with 1.0.3 is newer,
    // 1.0.2 is the same and 1.0.1 is older.
    int32_t Check(const std::string& Url, TZORUpdateInfo& Info, uint16_t Major = 1, uint16_t Minor = 0,
                  uint16_t Patch = 2)
    {
        // Filled with junk first: a field the call forgets to write then shows up as 0x5A bytes
        // instead of passing for a zero.
        std::memset(&Info, 0x5A, sizeof Info);
        return Api->UpdCheckVersion(W(Url).c_str(), Major, Minor, Patch, &Info);
    }

    // The digest goes through exactly as given, so tests can pass capitals, blanks or a wrong
    // length and see how the export itself treats them.
    int32_t Download(const std::string& Url, const fs::path& Dest, const std::string& Sha,
                     TZORDownloadProgressCallback Cb = nullptr, void* User = nullptr)
    {
        return Api->UpdDownloadPackage(W(Url).c_str(), W(Dest.string()).c_str(), W(Sha).c_str(), Cb, User);
    }

    // GoogleTest builds a new fixture object for each test, so whatever has to outlive a single
    // test is static.
    static inline TZORScratchFolder* FScratch = nullptr;
    static inline fs::path FRoot;
    static inline TTestServer* FHttp = nullptr;
    static inline TTestServer* FHttps = nullptr;
    static inline bool FHaveCerts = false;
    static inline std::string FCaFile;
    TUpdateApi* Api = nullptr;
};

// ---- manifest check --------------------------------------------------------------------

TEST_F(UpdateClient, SameVersionFillsTheRecordWithoutAnUpdate)
{
    // No download address or digest is needed here: those are demanded only when the manifest's
    // version is newer than the caller's.
    Publish("same.json", R"({"version": "1.0.2"})");
    TZORUpdateInfo info;
    ASSERT_EQ(Check(Http("/files/same.json"), info), 0) << Api->LastError();
    // The four texts take 32 + 1024 + 1024 + 128 = 2208 UTF-16 units, or 4416 bytes, and the
    // numeric fields the other 16. A change to the record's layout breaks this number.
    EXPECT_EQ(info.StructSize, 4432u);
    EXPECT_EQ(info.UpdateAvailable, 0);
    EXPECT_EQ(info.LatestMajor, 1);
    EXPECT_EQ(info.LatestMinor, 0);
    EXPECT_EQ(info.LatestPatch, 2);
    EXPECT_EQ(info.Reserved, 0);
    EXPECT_EQ(U8(info.LatestVersionStr, 32), "1.0.2");
    EXPECT_EQ(U8(info.DownloadUrl, 1024), "");
    EXPECT_EQ(U8(info.SiteUrl, 1024), "");
    EXPECT_EQ(U8(info.ExpectedSha256, 128), "");
    // A successful call must also leave no error text behind.
    EXPECT_EQ(Api->LastError(), "");
}

TEST_F(UpdateClient, NewerVersionFillsEveryField)
{
    // 6 + 58 = 64 characters, a digest of valid length whose capitals show whether it gets folded.
    const std::string digest = "ABCDEF" + std::string(58, '0');
    Publish("newer.json", R"({"version": " 1.3 ", "download_url": " HTTPS://h/p.zip ",
        "site_url": " https://h/v ", "sha256": " )" + digest + R"( "})");
    TZORUpdateInfo info;
    ASSERT_EQ(Check(Http("/files/newer.json"), info), 0) << Api->LastError();
    EXPECT_EQ(info.UpdateAvailable, ZOR_TRUE);
    // The blanks are trimmed and the missing third part counts as 0, so " 1.3 " comes out as
    // 1.3.0.
    EXPECT_EQ(U8(info.LatestVersionStr, 32), "1.3.0");
    EXPECT_EQ(info.LatestMinor, 3);
    EXPECT_EQ(U8(info.DownloadUrl, 1024), "HTTPS://h/p.zip");
    // Unlike the download address, the site address is passed on untouched, with its blanks.
    EXPECT_EQ(U8(info.SiteUrl, 1024), " https://h/v ");
    EXPECT_EQ(U8(info.ExpectedSha256, 128), "abcdef" + std::string(58, '0'));
}

// Each bad manifest breaks one rule, so its error text can be pinned exactly. The address in
// cut.json has 10 + 1014 = 1024 units, one more than fits beside the closing NUL. old.json breaks
// the address and digest rules together and still succeeds, because an older version offers
// nothing to download.
TEST_F(UpdateClient, FailuresLeaveAZeroedRecordAndSayWhy)
{
    // The version inside is newer, so the only thing wrong is that the top level is an array and
    // not an object.
    Publish("array.json", R"([{"version": "9.9.9"}])");
    Publish("html.json", "<html>500</html>");
    Publish("nohttps.json", R"({"version": "1.0.3", "download_url": "http://h/p.zip", "sha256": ")" +
                                std::string(64, 'a') + R"("})");
    // 63 digits here and 65 in the next manifest: one below and one above the only accepted
    // length.
    Publish("short.json", R"({"version": "1.0.3", "download_url": "https://h/p.zip", "sha256": ")" +
                              std::string(63, 'a') + R"("})");
    Publish("long.json", R"({"version": "1.0.3", "download_url": "https://h/p.zip", "sha256": ")" +
                             std::string(65, 'a') + R"("})");
    Publish("old.json", R"({"version": "1.0.1", "download_url": "http://h/p.zip", "sha256": "x"})");
    // Addresses the record would cut: longer than its 1023 units, or ended early by a NUL.
    Publish("cut.json", R"({"version": "1.0.3", "download_url": "https://h/)" + std::string(1014, 'a') +
                            R"(", "sha256": ")" + std::string(64, 'a') + R"("})");
    Publish("nul.json", R"({"version": "1.0.3", "download_url": "https://h/p.zip\u0000x", "sha256": ")" +
                            std::string(64, 'a') + R"("})");
    struct TCase {
        std::string Path;
        int32_t Code;
        std::string Text;
    } cases[] = {
        {"/files/array.json", ERR_UPDATE_BAD_RESPONSE, "Formato inválido no arquivo de versão do servidor."},
        {"/files/html.json", ERR_UPDATE_BAD_RESPONSE, "Formato inválido no arquivo de versão do servidor."},
        {"/files/nohttps.json", ERR_UPDATE_BAD_RESPONSE,
         "O manifesto de atualização deve informar uma URL de download segura (https)."},
        {"/files/short.json", ERR_UPDATE_BAD_RESPONSE,
         "O manifesto de atualização não contém um SHA-256 válido (64 caracteres hexadecimais)."},
        {"/files/long.json", ERR_UPDATE_BAD_RESPONSE,
         "O manifesto de atualização não contém um SHA-256 válido (64 caracteres hexadecimais)."},
        {"/files/cut.json", ERR_UPDATE_BAD_RESPONSE, "Formato inválido no arquivo de versão do servidor."},
        {"/files/nul.json", ERR_UPDATE_BAD_RESPONSE, "Formato inválido no arquivo de versão do servidor."},
        {"/files/missing.json", ERR_UPDATE_SERVER, "Servidor de atualização retornou status HTTP 404."},
        {"/status/500", ERR_UPDATE_SERVER, "Servidor de atualização retornou status HTTP 500."},
        {"/files/old.json", 0, ""},
    };
    // Uses EXPECT rather than ASSERT, so one failing case does not hide those after it; the path
    // names the case.
    for (const TCase& c : cases) {
        TZORUpdateInfo info;
        EXPECT_EQ(Check(Http(c.Path), info), c.Code) << c.Path;
        EXPECT_EQ(Api->LastError(), c.Text) << c.Path;
        EXPECT_EQ(info.StructSize, 4432u);
        if (c.Code != 0) {
            // The byte comparison covers the whole record. As Check had filled it with 0x5A, a
            // match proves that the failing call cleared everything and then set the size.
            TZORUpdateInfo zero{};
            zero.StructSize = 4432;
            EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0) << c.Path << ": record not zeroed";
        }
    }
}

TEST_F(UpdateClient, MissingAddressAndUnreachableServer)
{
    TZORUpdateInfo info;
    // Check takes a std::string and cannot pass a null address, so the junk fill is repeated by
    // hand for the direct call.
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(Api->UpdCheckVersion(nullptr, 1, 0, 2, &info), ERR_INVALID_PARAM);
    EXPECT_EQ(Api->LastError(), "URL do servidor de atualização não informada.");
    // The size is written even when the parameters are refused.
    EXPECT_EQ(info.StructSize, 4432u);
    EXPECT_EQ(Api->UpdCheckVersion(u"", 1, 0, 2, &info), ERR_INVALID_PARAM);

    // A port nobody listens on: the error carries the client's reason.
    EXPECT_EQ(Check("http://127.0.0.1:1/version.json", info), ERR_UPDATE_SERVER);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins with"
    // and anything else is npos.
    EXPECT_EQ(Api->LastError().rfind("Erro ao consultar servidor de atualização: ", 0), 0u) << Api->LastError();
    EXPECT_GT(Api->LastError().size(), std::string("Erro ao consultar servidor de atualização: ").size());
    // In Portuguese, with curl's own words after it.
    EXPECT_EQ(Api->LastError().rfind("Erro ao consultar servidor de atualização: sem conexão com o servidor (", 0), 0u)
        << Api->LastError();

    // A manifest beyond any sensible size is not read to its end.
    Publish("huge.json", "{\"version\": \"1.0.2\", \"pad\": \"" + std::string(2 << 20, 'x') + "\"}");
    // The 2 MiB manifest is well formed and names the installed version, so reading it whole would
    // return 0; the error comes from its size alone.
    EXPECT_EQ(Check(Http("/files/huge.json"), info), ERR_UPDATE_SERVER);
    EXPECT_EQ(Api->LastError().rfind("Erro ao consultar servidor de atualização: ", 0), 0u);

    // Only http and https are spoken.
    Publish("local.json", R"({"version": "1.0.2"})");
    // The file exists and holds a valid manifest, which leaves the scheme as the reason for the
    // refusal.
    EXPECT_EQ(Check("file://" + (FRoot / "local.json").string(), info), ERR_UPDATE_SERVER);
}

TEST_F(UpdateClient, SendsItsUserAgent)
{
    TZORUpdateInfo info;
    ASSERT_EQ(Check(Http("/ua"), info), 0) << Api->LastError();
    // The server answers /ua with the request's own User-Agent as the download address, so the
    // record shows what the client sent.
    EXPECT_EQ(U8(info.DownloadUrl, 1024), kUpdateAgent);
}

TEST_F(UpdateClient, TlsIsVerifiedAgainstTheTrustedAuthorities)
{
    RequireTls();
    Publish("tls.json", R"({"version": "1.0.2"})");
    TZORUpdateInfo info;
    EXPECT_EQ(Check(Https("/files/tls.json"), info), 0) << Api->LastError();

    // Without the test authority the server's certificate is not trusted.
    unsetenv("CURL_CA_BUNDLE");
    // Same server and same file as the call before; only the authority setting has changed. That
    // setting must therefore take effect on each check, not just on the first.
    EXPECT_EQ(Check(Https("/files/tls.json"), info), ERR_UPDATE_SERVER);
    EXPECT_EQ(Api->LastError().rfind("Erro ao consultar servidor de atualização: ", 0), 0u);
    EXPECT_EQ(Api->LastError().rfind("Erro ao consultar servidor de atualização: certificado do servidor não é confiável (",
                                     0),
              0u)
        << Api->LastError();
}

TEST_F(UpdateClient, RedirectMayNotLeaveHttps)
{
    RequireTls();
    Publish("r.json", R"({"version": "1.0.2"})");
    TZORUpdateInfo info;
    // https -> https and http -> https are followed.
    EXPECT_EQ(Check(Https("/redirect?to=" + Https("/files/r.json")), info), 0) << Api->LastError();
    // Moving up from http to https is allowed; only the way down is closed.
    EXPECT_EQ(Check(Http("/redirect?to=" + Https("/files/r.json")), info), 0) << Api->LastError();
    // https -> http is refused.
    EXPECT_EQ(Check(Https("/redirect?to=" + Http("/files/r.json")), info), ERR_UPDATE_SERVER);
    EXPECT_EQ(Api->LastError().rfind("Erro ao consultar servidor de atualização: ", 0), 0u);
    // The quoted scheme in curl's message ties the failure to the forbidden protocol and not to
    // some other network error.
    EXPECT_NE(Api->LastError().find("\"http\""), std::string::npos) << Api->LastError();
    // And so is any other scheme.
    EXPECT_EQ(Check(Http("/redirect?to=file:///etc/hostname"), info), ERR_UPDATE_SERVER);
}

TEST_F(UpdateClient, ServerThatStallsEndsTheCheck)
{
    TZORUpdateInfo info;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Check(Http("/stall"), info), ERR_UPDATE_SERVER);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    // The cast drops fractions, so 9 accepts anything from 9.0 s up. The lower bound proves that
    // the client waited for the server and did not fail at once; the upper one leaves room for a
    // slow machine.
    EXPECT_GE(seconds, 9);
    EXPECT_LE(seconds, 20);
    EXPECT_EQ(Api->LastError().rfind("Erro ao consultar servidor de atualização: ", 0), 0u);
}

// ---- download --------------------------------------------------------------------------

struct TProgressLog {
    int Calls = 0;
    int CancelAtCall = 0; // 0: never
    int64_t LastRead = 0;
    int64_t LastTotal = 0;
    void* User = nullptr;
    std::function<bool()> CancelIf; // also cancels once this holds
};

// Progress callback for the download tests; UserData is the TProgressLog given to Download as
// User. It checks what must hold at each call, keeps the latest figures and decides on the cancel.
void RecordProgress(int64_t BytesRead, int64_t TotalBytes, void* UserData, ZORBool* Cancel)
{
    auto* log = static_cast<TProgressLog*>(UserData);
    // Counted before the comparison below, so the first call is number 1.
    ++log->Calls;
    // The flag must arrive cleared at every call, so a callback that never touches it never
    // cancels.
    EXPECT_EQ(*Cancel, ZOR_FALSE);
    // The count may stand still, as in a stalled transfer, but must not go back.
    EXPECT_GE(BytesRead, log->LastRead);
    log->LastRead = BytesRead;
    log->LastTotal = TotalBytes;
    if (log->Calls == log->CancelAtCall || (log->CancelIf && log->CancelIf()))
        *Cancel = ZOR_TRUE;
}

// Repeatable test content: the bytes start 7, 138, 18 (269 - 251) and the pattern repeats every
// 251 bytes. As 251 does not divide the usual power-of-two buffer sizes, a lost or swapped block
// changes the content and with it the digest.
std::string PackageBytes(size_t Size)
{
    std::string s(Size, '\0');
    for (size_t i = 0; i < Size; ++i)
        s[i] = static_cast<char>((i * 131 + 7) % 251);
    return s;
}

TEST_F(UpdateClient, DownloadVerifiesAndMovesThePackageIntoPlace)
{
    const std::string package = PackageBytes(300 * 1024);
    Publish("pkg.zip", package);
    // Neither dl nor deep exists yet; the download has to create both.
    const fs::path dest = FScratch->Dir() / "dl" / "deep" / "ZORVigil_1.0.3.zip";
    TProgressLog log;
    // Digest in capitals with blanks around it is accepted.
    std::string sha = Sha256Hex(package);
    for (char& c : sha)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(Download(Http("/files/pkg.zip"), dest, "  " + sha + "\t", &RecordProgress, &log), 0)
        << Api->LastError();
    EXPECT_EQ(ReadFileBytes(dest), package);
    EXPECT_FALSE(fs::exists(dest.string() + ".part"));
    // How often progress is reported depends on timing, so only one call is required, but the last
    // one must show the full size.
    EXPECT_GE(log.Calls, 1);
    EXPECT_EQ(log.LastRead, static_cast<int64_t>(package.size()));
    EXPECT_EQ(log.LastTotal, static_cast<int64_t>(package.size()));

    // Over TLS too, with no callback.
    RequireTls();
    // Removed so that the first download's file cannot pass for the second one's result.
    fs::remove(dest);
    ASSERT_EQ(Download(Https("/files/pkg.zip"), dest, Sha256Hex(package)), 0) << Api->LastError();
    EXPECT_EQ(ReadFileBytes(dest), package);
}

TEST_F(UpdateClient, FailedDownloadsLeaveNoFileBehind)
{
    const std::string package = PackageBytes(200 * 1024);
    Publish("pkg2.zip", package);
    std::string offByOne = Sha256Hex(package);
    // Changes one digit to another valid one, so the digest keeps its proper form and fails only
    // in the comparison after the transfer.
    offByOne[10] = offByOne[10] == '0' ? '1' : '0';
    const fs::path dest = FScratch->Dir() / "dl2" / "ZORVigil_1.0.3.zip";
    // Text is matched as a beginning, because curl's reason follows some messages. The case with
    // an empty digest names a path that should never be requested: the refusal comes before any
    // transfer.
    struct TCase {
        std::string Url;
        std::string Sha;
        int32_t Code;
        std::string Text;
    } cases[] = {
        {Http("/files/none.zip"), Sha256Hex(package), ERR_UPDATE_DOWNLOAD, "Erro HTTP 404 ao baixar pacote."},
        {Http("/files/pkg2.zip"), offByOne, ERR_UPDATE_INTEGRITY,
         "O arquivo baixado falhou na verificação de integridade SHA-256."},
        {Http("/stall-never-called"), "", ERR_UPDATE_INTEGRITY,
         "Atualização recusada: SHA-256 esperado ausente ou inválido."},
        {Http("/files/pkg2.zip"), std::string(63, 'a'), ERR_UPDATE_INTEGRITY,
         "Atualização recusada: SHA-256 esperado ausente ou inválido."},
        {"http://127.0.0.1:1/p.zip", Sha256Hex(package), ERR_UPDATE_DOWNLOAD, "Falha durante o download: "},
    };
    for (const TCase& c : cases) {
        // An earlier package and part file must be gone too (except when nothing is tried).
        WriteFileText(dest, "old package");
        WriteFileText(dest.string() + ".part", "old part");
        EXPECT_EQ(Download(c.Url, dest, c.Sha), c.Code) << c.Url;
        EXPECT_EQ(Api->LastError().rfind(c.Text, 0), 0u) << Api->LastError();
        // ERR_UPDATE_INTEGRITY stands for two outcomes, told apart by the text. A malformed digest
        // is refused up front and the old package stays; a mismatch after the transfer removes
        // both the package and the part file.
        if (c.Code == ERR_UPDATE_INTEGRITY && c.Text.rfind("Atualização recusada", 0) == 0) {
            EXPECT_EQ(ReadFileBytes(dest), "old package") << "nothing is touched before the digest is valid";
            continue;
        }
        EXPECT_FALSE(fs::exists(dest)) << c.Url;
        EXPECT_FALSE(fs::exists(dest.string() + ".part")) << c.Url;
    }
    // The download folder cannot be made below a regular file.
    WriteFileText(FScratch->Dir() / "plainfile", "x");
    EXPECT_EQ(Download(Http("/files/pkg2.zip"), FScratch->Dir() / "plainfile" / "sub" / "p.zip",
                       Sha256Hex(package)),
              ERR_IO);
    EXPECT_EQ(Api->LastError(), "Não foi possível criar pasta temporária de download.");

    // The digest is empty in this call and in the one below, yet the answer is ERR_INVALID_PARAM:
    // the address and the target are checked before the digest.
    EXPECT_EQ(Api->UpdDownloadPackage(nullptr, u"/tmp/x", u"", nullptr, nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(Api->LastError(), "Parâmetros de download inválidos.");
    EXPECT_EQ(Api->UpdDownloadPackage(u"http://x", u"", u"", nullptr, nullptr), ERR_INVALID_PARAM);
}

TEST_F(UpdateClient, CancelOnTheFirstProgressCallStopsTheTransfer)
{
    const std::string package = PackageBytes(64 * 1024);
    Publish("drip.zip", package);
    const fs::path dest = FScratch->Dir() / "dl3" / "ZORVigil_1.0.3.zip";
    TProgressLog log;
    log.CancelAtCall = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Download(Http("/drip/drip.zip"), dest, Sha256Hex(package), &RecordProgress, &log),
              ERR_UPDATE_DOWNLOAD);
    EXPECT_EQ(Api->LastError(), "Download cancelado pelo usuário.");
    // Once the flag is set, the callback must not be called again.
    EXPECT_EQ(log.Calls, 1);
    EXPECT_LT(log.LastRead, static_cast<int64_t>(package.size()));
    // The 64 pieces take over 3 s to drip in; a cancel stops well before.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(fs::exists(dest.string() + ".part"));
}

// A server that takes the request and never answers sends nothing to report, but the
// caller is asked all the same: a cancel ends the download within about a second, long
// before the 30 s stall limit.
TEST_F(UpdateClient, CancelDuringAStalledDownloadEndsItAtOnce)
{
    const fs::path dest = FScratch->Dir() / "dl5" / "ZORVigil_1.0.3.zip";
    TProgressLog log;
    // The cancel comes once the server holds the request: the transfer is stalled then.
    std::chrono::steady_clock::time_point stalled{};
    log.CancelIf = [&] {
        // The server notes its requests in stall.log. The "?download" part sets this request apart
        // from the plain /stall of the manifest test, which may already be in the same log.
        if (ReadFileBytes(FRoot / "stall.log").find("/stall?download") == std::string::npos)
            return false;
        // Keeps the first moment only, as the callback may run again, so the time measured below
        // starts at the stall and leaves out connecting.
        if (stalled == std::chrono::steady_clock::time_point{})
            stalled = std::chrono::steady_clock::now();
        return true;
    };
    // 64 times 'a' is a well-formed digest; it passes the check made up front and lets the request
    // go out.
    EXPECT_EQ(Download(Http("/stall?download"), dest, std::string(64, 'a'), &RecordProgress, &log),
              ERR_UPDATE_DOWNLOAD);
    EXPECT_EQ(Api->LastError(), "Download cancelado pelo usuário.");
    EXPECT_EQ(log.LastRead, 0);
    // Fatal because the time check below means nothing if the cancel condition never held.
    ASSERT_NE(stalled, std::chrono::steady_clock::time_point{});
    EXPECT_LT(std::chrono::steady_clock::now() - stalled, std::chrono::seconds(2));
    EXPECT_FALSE(fs::exists(dest.string() + ".part"));
}

TEST_F(UpdateClient, DownloadRedirectMayNotLeaveHttps)
{
    RequireTls();
    const std::string package = PackageBytes(1000);
    Publish("pkg4.zip", package);
    const fs::path dest = FScratch->Dir() / "dl4" / "ZORVigil_1.0.3.zip";
    // The digest is the right one, so if the redirect were followed the download would succeed and
    // the test would notice.
    EXPECT_EQ(Download(Https("/redirect?to=" + Http("/files/pkg4.zip")), dest, Sha256Hex(package)),
              ERR_UPDATE_DOWNLOAD);
    EXPECT_EQ(Api->LastError().rfind("Falha durante o download: ", 0), 0u) << Api->LastError();
    EXPECT_NE(Api->LastError().find("\"http\""), std::string::npos) << Api->LastError();
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(fs::exists(dest.string() + ".part"));
}

// ---- file digest -----------------------------------------------------------------------

TEST_F(UpdateClient, VerifySha256ComparesAFileWithTheExpectedDigest)
{
    const fs::path empty = FScratch->Dir() / "digest" / "empty.bin";
    const fs::path big = FScratch->Dir() / "digest" / "big.bin";
    WriteFileText(empty, "");
    const std::string content = PackageBytes(3 * 4096 + 17); // several reads and a short one
    WriteFileText(big, content);
    // The empty file's digest is written out in full, so those cases do not lean on Sha256Hex.
    // Cutting the first digit leaves 63, a malformed digest.
    struct TCase {
        fs::path File;
        std::string Expected;
        ZORBool Valid;
    } cases[] = {
        {empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", ZOR_TRUE},
        {empty, " E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855 ", ZOR_TRUE},
        {big, Sha256Hex(content), ZOR_TRUE},
        {big, Sha256Hex(content).substr(1), ZOR_FALSE},
        {big, "", ZOR_FALSE},
    };
    for (const TCase& c : cases) {
        // Neither ZOR_TRUE nor ZOR_FALSE, so an export that does not write its result is caught.
        ZORBool valid = 12345;
        // The call returns 0 even for a wrong, short or empty digest: these are answers, reported
        // through valid, and not errors.
        EXPECT_EQ(Api->UpdVerifySha256(W(c.File.string()).c_str(), W(c.Expected).c_str(), &valid), 0);
        EXPECT_EQ(valid, c.Valid) << c.File << " " << c.Expected;
    }
    ZORBool valid = 12345;
    EXPECT_EQ(Api->UpdVerifySha256(W(big.string()).c_str(), nullptr, &valid), 0);
    EXPECT_EQ(valid, ZOR_FALSE);
    // A folder counts as not found, just like a missing path, and valid must still be set to
    // false.
    for (const std::string& missing :
         {(FScratch->Dir() / "nope.bin").string(), (FScratch->Dir() / "digest").string()}) {
        valid = 12345;
        EXPECT_EQ(Api->UpdVerifySha256(W(missing).c_str(), u"", &valid), ERR_NOT_FOUND);
        EXPECT_EQ(valid, ZOR_FALSE);
        EXPECT_EQ(Api->LastError(), "Arquivo para verificação não encontrado.");
    }
    // A null path is also reported as not found, where the check and download exports answer
    // ERR_INVALID_PARAM.
    EXPECT_EQ(Api->UpdVerifySha256(nullptr, u"", &valid), ERR_NOT_FOUND);
}

} // namespace
