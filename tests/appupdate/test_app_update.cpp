// The window's update flow against the local HTTPS test server (trusted through the test
// CA), with the real modules of a scratch program folder, the private sound server and
// pre-answered dialogs: checks that report or stay silent, the offer and "Ver site", a
// download that fails its digest, the installation while recording with a stand-in
// updater that records its arguments, a launch that fails and the exit during a stalled
// check.
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "PulseFixture.h"
#include "uProgramRun.h"
#include "uQtWait.h"
#include "uSha256.h"
#include "uTestFiles.h"
#include "uUpdateFlow.h"
#include "uUpdateTestServer.h"
#include "uWindowHarness.h"
#include "uZORStrings.h"

namespace {

// These texts are compared whole with boxes and history lines, so a change of wording in the
// program has to be repeated here.
constexpr char kUpToDate[] = "Você já está utilizando a versão mais recente do ZOR Ravelo.";
constexpr char kNotConfigured[] = "O servidor de atualização ainda não foi configurado.";
constexpr char kInstalling[] = "Software encerrado para instalação de atualização.";
constexpr char kStopped[] = "Gravações paradas.";
// Not a real archive. The flow accepts a package by its digest, so the install test reaches the
// updater with this text.
constexpr char kPackage[] = "pretend this is the ZIP package of version 1.0.3";
// Records every argument on a line of its own, where the test finds it.
constexpr char kStandInUpdater[] = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$XDG_RUNTIME_DIR/updater-argv.txt\"\n";

void WriteAll(const fs::path& Path, const std::string& Text)
{
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text;
}

// Goes through a file because Sha256OfFile takes a path. The scratch file is removed again; a
// failed digest marks the test as failed but still returns.
std::string DigestOf(const std::string& Text, const fs::path& Scratch)
{
    const fs::path file = Scratch / "digest-input";
    WriteAll(file, Text);
    std::string digest, error;
    EXPECT_TRUE(Sha256OfFile(file.string(), digest, error)) << error;
    fs::remove(file);
    return digest;
}

TEST(UpdateFlowRules, SitePageIsAWebPageOrTheBuiltInSite)
{
    const std::string builtIn = "https://vendor.example/";
    struct TCase {
        std::u16string Site;
        std::string BuiltIn, Expected;
    };
    const TCase cases[] = {
        {u"", builtIn, builtIn},
        {u"   ", builtIn, builtIn},
        {u"  https://example.org/v  ", builtIn, "https://example.org/v"},
        {u"HTTP://example.org/", builtIn, "HTTP://example.org/"},
        {u"file:///etc/passwd", builtIn, builtIn},
        {u"javascript:alert", builtIn, builtIn},
        {u"httpx://example.org/", builtIn, builtIn},
        {u"ftp://example.org/", "  " + builtIn, builtIn},
        {u"file:///etc/passwd", "file:///etc/", ""},
        {u"", "", ""},
    };
    for (const TCase& c : cases) {
        TZORUpdateInfo info{};
        CopyToWideBuffer(c.Site, info.SiteUrl, 1024);
        EXPECT_EQ(SitePageFor(info, c.BuiltIn), c.Expected) << Utf16ToUtf8(c.Site);
    }
}

// IsHttpsAddress does not trim, so a leading space fails there, while ManifestUrlFromEnvironment
// trims before it judges. The version becomes part of a file name, so one that is empty, contains
// a path separator or "..", or ends in a space gives no path at all.
TEST(UpdateFlowRules, AddressesAndPackageNames)
{
    EXPECT_TRUE(IsHttpsAddress("HTTPS://x/"));
    EXPECT_FALSE(IsHttpsAddress("http://x/"));
    EXPECT_FALSE(IsHttpsAddress(" https://x/"));
    EXPECT_TRUE(UpdatePackagePathFor("1.0.3").ends_with("/ZORVigil_Update/ZORVigil_1.0.3.zip"));
    for (const char* bad : {"", "..", "../1.0.3", "1.0.3/x", "1.0.3 "})
        EXPECT_EQ(UpdatePackagePathFor(bad), "") << bad;

    struct TCase {
        const char* Value; // null: unset
        std::string Expected;
    };
    const TCase cases[] = {{nullptr, ""},
                           {"   ", ""},
                           {" https://own.station/version.json ", "https://own.station/version.json"},
                           {"http://own.station/version.json", ""},
                           {"file:///tmp/version.json", ""}};
    // The variable belongs to the whole process, so each row sets or clears it afresh and the last
    // statement of the test clears it for the tests that follow.
    for (const TCase& c : cases) {
        if (c.Value)
            setenv(kManifestUrlVariable, c.Value, 1);
        else
            unsetenv(kManifestUrlVariable);
        EXPECT_EQ(ManifestUrlFromEnvironment(), c.Expected) << (c.Value ? c.Value : "(unset)");
    }
    unsetenv(kManifestUrlVariable);
}

// Runs the window in the test process against one HTTPS server shared by the suite. A test writes
// a manifest into the served folder, Open hands its address to the program through the
// environment, and the scripted dialogs supply the answers the flow asks for. The results are then
// read from the recorded boxes, the history file and the package path. Answers must be queued
// before the step that asks for them, and the server has to outlive every window.
class AppUpdate : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        IsolateNetworkEnvironment();
        // The process id keeps the folders of test programs running side by side apart; what an
        // earlier process with the same id left behind is removed first.
        FRoot = fs::path(ZOR_TEST_BINDIR) / ("appupdate-" + std::to_string(getpid()));
        fs::remove_all(FRoot);
        fs::create_directories(FRoot / "files");
        fs::create_directories(FRoot / "certs");
        FHaveCerts = MakeTestCertificates(FRoot / "certs");
        // A return here leaves FServer null; SetUp then fails each test with the reason, and the
        // delete in TearDownTestSuite accepts the null pointer.
        if (!FHaveCerts)
            return;
        FServer = new TTestServer(FRoot / "files", (FRoot / "certs/server.pem").string(),
                                  (FRoot / "certs/server.key").string());
        // Process-wide like the manifest variable, so it is set once before the first window opens
        // and cleared after the last one.
        setenv("CURL_CA_BUNDLE", (FRoot / "certs/ca.pem").c_str(), 1);
        WriteAll(FRoot / "files/package.zip", kPackage);
    }
    static void TearDownTestSuite()
    {
        delete FServer;
        FServer = nullptr;
        unsetenv("CURL_CA_BUNDLE");
        std::error_code ec;
        fs::remove_all(FRoot, ec);
    }
    void SetUp() override
    {
        ASSERT_TRUE(FHaveCerts) << "openssl could not make the test certificates";
        ASSERT_TRUE(FServer && FServer->Port() > 0) << "the test server did not start";
    }
    void TearDown() override
    {
        // The window and its modules go before the variable is cleared, and before the suite's
        // server, which is deleted only after the last test.
        H.reset();
        unsetenv(kManifestUrlVariable);
    }

    static std::string Url(const std::string& Path) { return FServer->Url("https", Path); }

    // A manifest served at /files/<Name>.json; returns its address.
    static std::string Manifest(const std::string& Name, const std::string& Json)
    {
        WriteAll(FRoot / "files" / (Name + ".json"), Json);
        return Url("/files/" + Name + ".json");
    }
    // Version 1.0.3 with the package's address, the digest given and Extra members.
    static std::string NewerManifest(const std::string& Name, const std::string& Sha256,
                                     const std::string& Extra = "")
    {
        // Extra goes in right after the digest's closing quote, so it must begin with a comma: a
        // digest of d and an Extra of , "site_url": "u" end the object with "sha256": "d",
        // "site_url": "u"}.
        return Manifest(Name, R"({"version": "1.0.3", "download_url": ")" + Url("/files/package.zip") +
                                  R"(", "sha256": ")" + Sha256 + "\"" + Extra + "}");
    }
    // Computed from the same constant that is served as package.zip, so the two cannot drift
    // apart.
    static std::string GoodDigest() { return DigestOf(kPackage, FRoot); }

    // The window of a scratch program folder whose checks ask ManifestUrl (empty: the
    // built-in address); Ini is the configuration file it starts with.
    void Open(const std::string& ManifestUrl, const std::string& Ini = "",
              std::vector<TZORScratchAppDir::TChange> Changes = {})
    {
        // Set before the window opens, because a start-up check begins during Open. An empty
        // ManifestUrl does not clear an earlier value; TearDown does that between tests.
        if (!ManifestUrl.empty())
            setenv(kManifestUrlVariable, ManifestUrl.c_str(), 1);
        TWindowHarness::TOptions options;
        options.Changes = std::move(Changes);
        H = std::make_unique<TWindowHarness>(options);
        std::string error;
        ASSERT_TRUE(H->Start(error)) << error;
        // The file has to be in place before the window opens, as the start-up options are taken
        // from it.
        if (!Ini.empty())
            H->WriteIni(Ini);
        H->Open();
        ASSERT_NE(Flow(), nullptr);
    }
    TZORUpdateFlow* Flow() { return H->W().UpdateFlow(); }
    QPushButton* Button() { return H->Ctl().BtnCheckUpdates; }
    // Also true when nothing has begun yet, so it is meaningful only after a step that raises one
    // of the two flags before it returns, as a click on the button or a start-up check does.
    bool WaitIdle() { return WaitFor([&] { return !Flow()->CheckingUpdates() && !Flow()->Downloading(); }, 30000); }
    std::string Runtime() const { return H->Env.Root() + "/runtime"; }
    std::string PackagePath() const { return Runtime() + "/ZORVigil_Update/ZORVigil_1.0.3.zip"; }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& b : H->Dialogs.Boxes)
            texts.push_back(b.Text);
        return texts;
    }
    // Matches by prefix so that a test can rule out a kind of error whatever detail follows it.
    long HistoryStartingWith(const std::string& Prefix) const
    {
        const std::vector<std::string> lines = H->History();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(Prefix, 0) == 0; });
    }
    void StartRecording()
    {
        H->Ctl().BtnStart->click();
        // If the start is refused, the last box shown is added to the failure message, since it is
        // the likeliest place for the reason.
        ASSERT_TRUE(H->C().RecordingActive()) << (BoxTexts().empty() ? "" : BoxTexts().back());
    }

    std::unique_ptr<TWindowHarness> H;
    static inline fs::path FRoot;
    static inline bool FHaveCerts = false;
    static inline TTestServer* FServer = nullptr;
};

// The manifest carries a version alone: one that is not newer needs neither an address nor a
// digest to count as up to date. The same answer is silent for the start-up check and shown in a
// box after the click.
TEST_F(AppUpdate, ManualCheckUpToDateSaysSoAndStartUpCheckStaysSilent)
{
    const std::string url = Manifest("current", R"({"version": "1.0.2"})");
    Open(url, "[Atualizacao]\r\nVerificarAoIniciar=1\r\n");
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(H->Dialogs.Boxes.empty()) << "a start-up check says nothing when up to date";

    Button()->click();
    // Read straight after the click with no event loop in between, so the flag and the disabled
    // button must be set by the click itself and not by the worker.
    EXPECT_TRUE(Flow()->CheckingUpdates());
    EXPECT_FALSE(Button()->isEnabled()) << "disabled while a manual check runs";
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Button()->isEnabled());
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{kUpToDate});
    EXPECT_EQ(H->Dialogs.Boxes[0].Kind, TZORMsgKind::Information);
    EXPECT_EQ(HistoryStartingWith("Erro ao verificar"), 0);
}

TEST_F(AppUpdate, PlaceholderAddressIsNotConfigured)
{
    Open(""); // the build's own address, a reserved .invalid domain
    // Confirms the premise first: with a real address built in, the click below would go out to
    // the network.
    ASSERT_NE(H->C().Config().UpdateManifestUrl.find(kUpdatePlaceholderDomain), std::string::npos);
    Button()->click();
    EXPECT_FALSE(Flow()->CheckingUpdates()) << "nothing asked of the network";
    EXPECT_TRUE(Button()->isEnabled());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNotConfigured});
}

TEST_F(AppUpdate, StartUpCheckErrorIsOneHistoryLineAndNoBox)
{
    Open(Url("/status/404"), "[Atualizacao]\r\nVerificarAoIniciar=1\r\n");
    // The history line is the only trace of the failed start-up check, so the test waits for it
    // before looking at the boxes.
    ASSERT_TRUE(H->WaitForHistory("Erro ao verificar atualizações: Servidor de atualização retornou status HTTP 404."));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(HistoryStartingWith("Erro ao verificar atualizações: "), 1);
    EXPECT_TRUE(H->Dialogs.Boxes.empty());
    EXPECT_TRUE(Button()->isEnabled());

    // The same failure asked for by the user is also shown.
    Button()->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Não foi possível verificar atualizações:\r\n"
                                                   "Servidor de atualização retornou status HTTP 404."});
    // One line for each check: the manual one is logged as well as shown, which brings the count
    // from 1 to 2.
    EXPECT_EQ(HistoryStartingWith("Erro ao verificar atualizações: "), 2);
}

TEST_F(AppUpdate, NewerVersionIsOfferedAndVerSiteOpensOnlyWebPages)
{
    struct TCase {
        const char* Name;
        std::string SiteMember; // JSON text after the digest
        std::string Opened;     // empty: the built-in site address
    };
    const TCase cases[] = {
        {"no-site", "", ""},
        {"file-site", R"(, "site_url": "file:///etc/passwd")", ""},
        {"other-scheme", R"(, "site_url": "  javascript:alert")", ""},
        {"vendor-page", R"(, "site_url": "  https://example.org/ravelo/1.0.3  ")", "https://example.org/ravelo/1.0.3"},
        {"plain-http", R"(, "site_url": "HTTP://example.org/")", "HTTP://example.org/"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Destroys the previous window first. Open builds the new harness before assigning it to
        // H, so without this line two of them would be alive at the same time.
        H = nullptr;
        Open(NewerManifest(c.Name, GoodDigest(), c.SiteMember));
        H->Dialogs.UpdateAnswers = {TZORUpdateChoice::VisitSite};
        Button()->click();
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(H->Dialogs.UpdateAsks, std::vector<std::string>{"1.0.3"});
        // A row with an empty Opened expects the address the running program has configured, so
        // the table need not repeat it.
        const std::string expected = c.Opened.empty() ? H->C().Config().UpdateSiteUrl : c.Opened;
        EXPECT_EQ(H->Dialogs.OpenedUrls, std::vector<std::string>{expected});
        EXPECT_TRUE(H->Dialogs.Boxes.empty());
        EXPECT_FALSE(fs::exists(PackagePath())) << "nothing downloaded";
    }
}

TEST_F(AppUpdate, OfferDeclinedDownloadsNothingAndIsOfferedAgain)
{
    Open(NewerManifest("declined", GoodDigest()), "[Atualizacao]\r\nVerificarAoIniciar=1\r\n");
    // Shown at start-up as well; "Agora não" is the unqueued answer.
    ASSERT_TRUE(WaitFor([&] { return H->Dialogs.UpdateAsks.size() == 1; }, 30000));
    ASSERT_TRUE(WaitIdle());
    H->Dialogs.UpdateAnswers = {TZORUpdateChoice::Update};
    H->Dialogs.Answers = {ZOR_MR_NO}; // "Deseja autorizar o download ...?"
    Button()->click();
    ASSERT_TRUE(WaitIdle());
    // The second offer shows that declining a version is not remembered within the run.
    EXPECT_EQ(H->Dialogs.UpdateAsks.size(), 2u);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Deseja autorizar o download da versão 1.0.3?"});
    EXPECT_FALSE(Flow()->Downloading());
    EXPECT_FALSE(fs::exists(PackagePath()));
}

TEST_F(AppUpdate, DownloadWithAWrongDigestLeavesNoFile)
{
    // A well-formed digest of other content, so the manifest passes its own checks and the
    // mismatch can only be found after the download.
    const std::string wrong = DigestOf("another package", FRoot);
    Open(NewerManifest("wrong-digest", wrong));
    H->Dialogs.UpdateAnswers = {TZORUpdateChoice::Update};
    H->Dialogs.Answers = {ZOR_MR_YES};
    Button()->click();
    ASSERT_TRUE(WaitFor([&] { return Flow()->Downloading(); }, 30000));
    EXPECT_FALSE(Button()->isEnabled()) << "disabled while downloading";
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Button()->isEnabled());
    const std::string text = "O arquivo baixado falhou na verificação de integridade SHA-256.";
    // Box 0 is the question that authorises the download, so the failure is box 1.
    ASSERT_EQ(H->Dialogs.Boxes.size(), 2u);
    EXPECT_EQ(H->Dialogs.Boxes[1].Text, "Falha ao baixar atualização:\r\n" + text);
    EXPECT_EQ(H->Dialogs.Boxes[1].Kind, TZORMsgKind::Error);
    EXPECT_EQ(H->HistoryCount("Erro no download da atualização: " + text), 1);
    EXPECT_FALSE(fs::exists(PackagePath()));
    // Neither the final name nor the partial file may stay behind, or a rejected package could be
    // mistaken for a good one.
    EXPECT_FALSE(fs::exists(PackagePath() + ".part"));
}

TEST_F(AppUpdate, PackageIsFetchedOverHttpsOnly)
{
    // The module itself would download over http; the manifest check refuses such an
    // address for a newer version, and the flow refuses it as well.
    Open("");
    TZORUpdateInfo info{};
    CopyToWideBuffer(u"1.0.3", info.LatestVersionStr, 32);
    CopyToWideBuffer(Utf8ToUtf16(FServer->Url("http", "/files/package.zip")), info.DownloadUrl, 1024);
    // Version and digest are both valid, which leaves the http address as the only reason for the
    // refusal.
    CopyToWideBuffer(Utf8ToUtf16(GoodDigest()), info.ExpectedSha256, 128);
    // Called directly because a manifest with such an address would not get as far as an offer.
    // The checks after it run without an event loop, so the refusal has to come before any worker
    // is started.
    Flow()->StartUpdateDownloadAsync(info);
    EXPECT_FALSE(Flow()->Downloading());
    const std::string text = "O manifesto de atualização deve informar uma URL de download segura (https).";
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Falha ao baixar atualização:\r\n" + text});
    EXPECT_EQ(H->HistoryCount("Erro no download da atualização: " + text), 1);
    EXPECT_TRUE(Button()->isEnabled());
}

TEST_F(AppUpdate, InstallWhileRecordingStopsThenStartsTheUpdaterAndCloses)
{
    Open(NewerManifest("install", GoodDigest()), "",
         {TZORScratchAppDir::Content("ZORUpdater", kStandInUpdater)});
    StartRecording();
    H->Dialogs.UpdateAnswers = {TZORUpdateChoice::Update};
    // The first answer authorises the download, the second the installation; the recordings go on
    // until the second is given.
    H->Dialogs.Answers = {ZOR_MR_YES, ZOR_MR_YES};
    // The flow closes the window, which ends the message loop.
    ASSERT_TRUE(LoopEndsAfter([&] { Button()->click(); }, 60000));

    ASSERT_EQ(H->Dialogs.Boxes.size(), 2u);
    EXPECT_EQ(H->Dialogs.Boxes[1].Text,
              "O download da versão 1.0.3 foi concluído e validado.\r\n"
              "Deseja fechar o ZOR Ravelo e instalar a atualização agora?\r\n\r\n"
              "As gravações em andamento serão finalizadas com segurança antes da instalação.");
    EXPECT_FALSE(H->C().RecordingActive());
    EXPECT_TRUE(H->C().ShutdownConfirmed());
    EXPECT_FALSE(H->W().isVisible());
    const std::vector<std::string> history = H->History();
    ASSERT_FALSE(history.empty());
    // Being last in the history proves that the recordings were stopped before the updater was
    // started and that the closing window added nothing.
    EXPECT_EQ(history.back(), kInstalling);
    EXPECT_EQ(H->HistoryCount(kStopped), 1);
    EXPECT_EQ(H->HistoryCount("Software encerrado."), 0) << "the confirmed close logs nothing more";
    EXPECT_EQ(ReadFileBytes(PackagePath()), kPackage);

    const fs::path argvFile = Runtime() + "/updater-argv.txt";
    // The updater runs as a process of its own, so its file is polled for. Mere existence would
    // not do, because the shell creates the file before printf fills it.
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(argvFile).find("--exe") != std::string::npos; }, 15000));
    // The window lives in the test process, so the pid handed to the updater is the test's own.
    // The comparison is of the whole file, so the order of the arguments counts too.
    EXPECT_EQ(ReadFileBytes(argvFile), "--pid\n" + std::to_string(getpid()) + "\n--package\n" + PackagePath() +
                                     "\n--installdir\n" + H->AppDir() + "\n--exe\nZORVigil\n");
}

TEST_F(AppUpdate, InstallAnsweredNoKeepsRecording)
{
    Open(NewerManifest("install-no", GoodDigest()), "",
         {TZORScratchAppDir::Content("ZORUpdater", kStandInUpdater)});
    StartRecording();
    H->Dialogs.UpdateAnswers = {TZORUpdateChoice::Update};
    H->Dialogs.Answers = {ZOR_MR_YES, ZOR_MR_NO};
    Button()->click();
    // Waits for the second box as well as for the end of the download, since the install question
    // comes only after the package has been validated.
    ASSERT_TRUE(WaitFor([&] { return H->Dialogs.Boxes.size() == 2 && !Flow()->Downloading(); }, 30000));
    EXPECT_TRUE(H->C().RecordingActive());
    EXPECT_FALSE(H->C().ShutdownConfirmed());
    // The question is asked before anything is stopped, so a refusal must leave no trace of a
    // stop, not even a short interruption.
    EXPECT_EQ(H->HistoryCount(kStopped), 0);
    EXPECT_TRUE(fs::exists(PackagePath())) << "the package stays";
    EXPECT_FALSE(fs::exists(Runtime() + "/updater-argv.txt"));
}

TEST_F(AppUpdate, FailedLaunchStartsRecordingAgain)
{
    // Without the updater in the folder the launch fails only after the recordings were stopped,
    // which is the state the flow has to recover from.
    Open(NewerManifest("no-updater", GoodDigest()), "", {TZORScratchAppDir::LeaveOut("ZORUpdater")});
    StartRecording();
    H->Dialogs.UpdateAnswers = {TZORUpdateChoice::Update};
    H->Dialogs.Answers = {ZOR_MR_YES, ZOR_MR_YES};
    bool recordingBehindTheBox = false;
    // Runs while a box is open and samples the recorder at the failure box only. A check after the
    // box would not show whether recording resumed before someone answered it.
    H->Dialogs.WhileOpen = [&](const TScriptedDialogs::TBox& Box) {
        if (Box.Text.rfind("Não foi possível iniciar a instalação:", 0) == 0)
            recordingBehindTheBox = H->C().RecordingActive();
    };
    Button()->click();
    // The three boxes are the download question, the install question and the failure.
    ASSERT_TRUE(WaitFor([&] { return H->Dialogs.Boxes.size() == 3; }, 30000));
    EXPECT_TRUE(recordingBehindTheBox) << "the recordings waited for someone to answer the box";
    const std::string text = "Componente auxiliar ZORUpdater não encontrado.";
    EXPECT_EQ(H->Dialogs.Boxes[2].Text, "Não foi possível iniciar a instalação:\r\n" + text);
    EXPECT_EQ(H->Dialogs.Boxes[2].Kind, TZORMsgKind::Error);
    EXPECT_TRUE(H->C().RecordingActive()) << "back on the air after the box";
    EXPECT_FALSE(H->C().ShutdownConfirmed());
    EXPECT_TRUE(H->W().isVisible());

    const std::vector<std::string> history = H->History();
    const auto stopped = std::find(history.begin(), history.end(), kStopped);
    const auto failed = std::find(history.begin(), history.end(), "Erro ao iniciar instalador de atualização: " + text);
    ASSERT_NE(stopped, history.end());
    ASSERT_NE(failed, history.end());
    EXPECT_LT(stopped, failed);
    // Counted from the failure onwards, so the start made by StartRecording at the top of the test
    // is left out.
    EXPECT_EQ(std::count(failed, history.end(), std::string("Gravações iniciadas.")), 1);
    EXPECT_EQ(H->HistoryCount(kInstalling), 0);
}

TEST_F(AppUpdate, ExitDuringAStalledCheckNeitherWaitsForItNorCrashes)
{
    // The log is shared by the suite, so it is removed first; the last check compares its whole
    // content and would otherwise see requests of earlier tests.
    fs::remove(FRoot / "files/stall.log");
    // The server holds the check past the window's wait and then drops it, so that the test
    // need not wait for the module's stall limit (its own test waits for that once).
    Open(Url("/stall?window&drop=5000"), "[Atualizacao]\r\nVerificarAoIniciar=1\r\n");
    ASSERT_TRUE(Flow()->CheckingUpdates());
    // The start-up check keeps the button enabled, and pressing it meanwhile does nothing.
    EXPECT_TRUE(Button()->isEnabled());
    Button()->click();
    EXPECT_TRUE(Button()->isEnabled());
    EXPECT_TRUE(H->Dialogs.Boxes.empty());
    ASSERT_TRUE(LoopEndsAfter([&] { H->W().close(); }));
    // Destroys the window object, which waits only a limited time for its worker. After that the
    // worker no longer has a window to report to.
    H->CloseWindowObject();
    // The window is gone while the check is still inside the module (the server holds it
    // longer than the window's wait), so the module must stay loaded for it.
    ASSERT_TRUE(UpdateWorkersOutstanding());
    // Order matters: the module is marked to stay before UnloadAll runs, as the worker is still
    // executing its code. Joining comes last, which shows that the worker can finish after the
    // other modules have gone.
    H->Modules().LeaveUpdateModuleLoaded();
    H->Modules().UnloadAll();
    JoinOutstandingUpdateWorkers();
    EXPECT_FALSE(UpdateWorkersOutstanding());
    EXPECT_TRUE(H->Dialogs.Boxes.empty());
    EXPECT_EQ(HistoryStartingWith("Erro ao verificar"), 0) << "a cut check reports nothing";
    EXPECT_EQ(H->HistoryCount("Software encerrado."), 1);
    // A single line in the log also proves that the click during the start-up check sent no second
    // request.
    EXPECT_EQ(ReadFileBytes(FRoot / "files/stall.log"), "/stall?window&drop=5000\n") << "one check only";
}

// The window closes while the package download waits on a server that never answers: the
// download is cancelled and ends within the window's 2 s wait, so no worker is left to the
// process and the modules unload at once.
TEST_F(AppUpdate, ClosingDuringAStalledDownloadEndsItWithinTheWait)
{
    fs::remove(FRoot / "files/stall.log");
    Open(Manifest("stalled-package", R"({"version": "1.0.3", "download_url": ")" + Url("/stall?package") +
                                         R"(", "sha256": ")" + GoodDigest() + "\"}"));
    H->Dialogs.UpdateAnswers = {TZORUpdateChoice::Update};
    H->Dialogs.Answers = {ZOR_MR_YES}; // "Deseja autorizar o download ...?"
    Button()->click();
    // Waits until the server has logged the request, so the close meets a download that is really
    // stalled inside the module and not one about to begin.
    ASSERT_TRUE(WaitFor(
        [&] { return ReadFileBytes(FRoot / "files/stall.log").find("/stall?package") != std::string::npos; },
        30000));
    ASSERT_TRUE(Flow()->Downloading());
    // Taken before the close so that the whole shutdown is measured. The limit of 2500 ms is the
    // window's 2 s wait plus half a second for everything else.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(LoopEndsAfter([&] { H->W().close(); }));
    H->CloseWindowObject();
    // Unlike a stalled check, a download can be cancelled, so no worker may be left to the process
    // here.
    EXPECT_FALSE(UpdateWorkersOutstanding()) << "the download was left running past the window's wait";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(HistoryStartingWith("Erro no download"), 0) << "a cancelled download reports nothing";
    EXPECT_EQ(H->HistoryCount("Software encerrado."), 1);
}

// Covers in a separate process what the in-process test of a stalled check does by hand: the
// program itself has to notice the outstanding worker and keep the module for it.
TEST_F(AppUpdate, ProgramEndingDuringAStalledCheckKeepsTheUpdateModuleUntilTheCheckEnds)
{
    // The built program from a scratch copy, started with the check at start-up against a
    // server that holds it unanswered, then ended by the session while the check hangs.
    TPulseFixture pulse;
    ASSERT_TRUE(pulse.Start()) << pulse.LastError();
    TTestConfig config;
    config.Device = TPulseFixture::ToneSourceDescription;
    config.AutoStart = false;
    TProgramInstall install(config);
    const fs::path ini = install.Program().parent_path() / "configuracao.ini";
    std::string text = ReadFileBytes(ini);
    const size_t at = text.find("VerificarAoIniciar=0");
    ASSERT_NE(at, std::string::npos);
    // The setting's name with its equals sign is 19 characters, so at + 19 is the digit, which is
    // switched from 0 to 1 in place. The assertion before it makes sure the text was found.
    text[at + std::string("VerificarAoIniciar=").size()] = '1';
    WriteAll(ini, text);
    const fs::path stallLog = FRoot / "files/stall.log";
    fs::remove(stallLog);

    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {},
                              install.Environment({{"QT_QPA_PLATFORM", "offscreen"},
                                                   {"DISPLAY", std::nullopt},
                                                   {"WAYLAND_DISPLAY", std::nullopt},
                                                   {kManifestUrlVariable, Url("/stall?program&drop=5000")}})));
    // Ending the session before the request has arrived would test an ordinary exit, so the
    // server's log is polled first. On a time-out the program's error output and history are
    // printed.
    ASSERT_TRUE(PollFor([&] { return ReadFileBytes(stallLog).find("/stall?program") != std::string::npos; }))
        << program.How() << "\n" << program.Stderr() << HistoryText(install.History());

    // Ends once the check has ended (the server drops it after 5 s, past the window's wait).
    ASSERT_EQ(EndSession(program, 1, 40000), "");
    // The message on the error output is the evidence that the program took the path that leaves
    // the module loaded, and did not merely finish in time.
    EXPECT_NE(program.Stderr().find("o módulo de atualização não será descarregado"), std::string::npos)
        << program.Stderr();
    const std::vector<std::string> last = LastMessages(install.History(), 1);
    // The session's end has its own closing line, distinct from the plain "Software encerrado." of
    // a closed window, and nothing may be logged after it.
    EXPECT_EQ(last, std::vector<std::string>{"Software encerrado (fim da sessão)."})
        << HistoryText(install.History());
    for (const std::string& m : HistoryMessages(install.History()))
        EXPECT_NE(m.rfind("Erro ao verificar", 0), 0u) << "a cut check reports nothing: " << m;
}

} // namespace
