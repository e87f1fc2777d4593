// The whole update cycle with the real parts: the built program, on a private X server, checks
// at start against the local HTTPS server (trusted through the test CA), offers the newer
// version, downloads it after two answers and hands it to the real updater, which installs the
// package over the program folder and starts the program again; the new program reports the
// new version in its window's caption and goes on with the same history. The package is the
// program folder with ZORVigil replaced by ZORVigil_next (the same sources at the next patch
// version), packed by the release script. The dialogs are answered with keys, as a user would.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PulseFixture.h"
#include "uDesktopSession.h"
#include "uProgramRun.h"
#include "uScratchAppDir.h"
#include "uSha256.h"
#include "uTestFiles.h"
#include "uUpdateTestServer.h"

namespace fs = std::filesystem;

namespace {

constexpr char kOfferCaption[] = "ZOR Ravelo — Atualização Disponível";
constexpr char kBoxCaption[] = "ZOR Ravelo";
constexpr char kInstalling[] = "Software encerrado para instalação de atualização.";
constexpr char kStarted[] = "Software iniciado.";

std::string Quoted(const std::string& Text)
{
    std::string q = "'";
    for (const char c : Text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A command's standard output (its exit status in *Status), error output appended.
std::string Shell(const std::string& Command, int* Status = nullptr)
{
    std::string out;
    if (FILE* p = popen((Command + " 2>&1").c_str(), "r")) {
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        const int s = pclose(p);
        if (Status)
            *Status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    }
    return out;
}

// The visible windows whose caption is exactly Caption (xdotool reads captions in UTF-8 only
// under a UTF-8 locale).
std::vector<std::string> WindowsNamed(const std::string& Caption)
{
    std::vector<std::string> ids;
    const std::string out = Shell("LC_ALL=C.UTF-8 xdotool search --onlyvisible --name " + Quoted("^" + Caption + "$"));
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        if (out.find_first_not_of("0123456789", start) == end && end > start)
            ids.push_back(out.substr(start, end - start));
    return ids;
}

// Without a window manager nothing activates a window: the test gives it the X input focus
// and types into it.
bool TypeInto(const std::string& Window, const std::string& Keys)
{
    int status = -1;
    const std::string out = Shell("xdotool windowfocus --sync " + Window + " key --delay 60 " + Keys, &status);
    EXPECT_EQ(status, 0) << out;
    return status == 0;
}

// Waits for a visible window with Caption other than those in Answered, and answers it.
bool Answer(const std::string& Caption, const std::string& Keys, std::set<std::string>& Answered,
            int TimeoutMs = 20000)
{
    std::string window;
    PollFor(
        [&] {
            for (const std::string& id : WindowsNamed(Caption))
                if (!Answered.count(id))
                    return !(window = id).empty();
            return false;
        },
        TimeoutMs);
    if (window.empty())
        return false;
    Answered.insert(window);
    return TypeInto(window, Keys);
}

// The process ids of /proc; processes come and go while it is read, so no error throws.
std::vector<std::string> ProcessIds()
{
    std::vector<std::string> ids;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos)
            ids.push_back(name);
    }
    return ids;
}

// The processes whose executable is Program (the updater starts the program detached).
std::vector<pid_t> ProcessesOf(const fs::path& Program)
{
    std::vector<pid_t> pids;
    for (const std::string& id : ProcessIds()) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + id + "/exe", ec) == Program)
            pids.push_back(static_cast<pid_t>(std::atoi(id.c_str())));
    }
    return pids;
}

// Children named ZORVigil or ZORUpdater of this process: the orphans of the cycle came to it
// (the subreaper), running or ended.
std::vector<pid_t> OrphansOfTheCycle()
{
    std::vector<pid_t> pids;
    for (const std::string& id : ProcessIds()) {
        const std::string stat = ReadFileBytes("/proc/" + id + "/stat"); // pid (comm) state ppid ...
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
            continue;
        const std::string comm = stat.substr(open + 1, close - open - 1);
        if ((comm == "ZORVigil" || comm == "ZORUpdater") && std::atoi(stat.c_str() + close + 4) == getpid())
            pids.push_back(static_cast<pid_t>(std::atoi(id.c_str())));
    }
    return pids;
}

// At the end whatever of the cycle still runs (after a failure: the updater, a program it
// started) is killed, and every orphan of the cycle is reaped.
class TCycleCleanup {
public:
    explicit TCycleCleanup(fs::path Folder) : FFolder(std::move(Folder)) {}
    ~TCycleCleanup()
    {
        for (const char* name : {"ZORVigil", "ZORUpdater"})
            for (const pid_t pid : ProcessesOf(FFolder / name))
                kill(pid, SIGKILL);
        for (const pid_t pid : OrphansOfTheCycle()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    TCycleCleanup(const TCycleCleanup&) = delete;
    TCycleCleanup& operator=(const TCycleCleanup&) = delete;

private:
    fs::path FFolder;
};

// True when "Software iniciado." follows the last kInstalling line of the history.
bool StartedAgainAfterInstalling(const fs::path& History)
{
    const std::vector<std::string> messages = HistoryMessages(History);
    for (size_t i = messages.size(); i-- > 0;)
        if (messages[i] == kInstalling)
            return std::find(messages.begin() + static_cast<long>(i), messages.end(), kStarted) != messages.end();
    return false;
}

class UpdateCycle : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The updater outlives the program and starts the new one in a session of its own; as
        // the subreaper this test becomes their parent, so it can wait for them and reap them.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        IsolateNetworkEnvironment();
    }
    void SetUp() override
    {
        ASSERT_TRUE(Pulse.Start()) << Pulse.LastError();
        std::string error;
        ASSERT_TRUE(Desktop.Start(error)) << error;
        FRoot = fs::path(ZOR_TEST_BINDIR) / ("update-cycle-" + std::to_string(getpid()));
        fs::remove_all(FRoot);
        fs::create_directories(FRoot / "files");
        fs::create_directories(FRoot / "certs");
        ASSERT_TRUE(MakeTestCertificates(FRoot / "certs"));
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(FRoot, ec);
    }

    // The package of the next version: a copy of Folder with ZORVigil_next as ZORVigil,
    // packed by the release script into files/, with a manifest naming it and its digest.
    // Empty when done, else what failed.
    std::string PublishNextVersion(const fs::path& Folder, const TTestServer& Server)
    {
        std::optional<TZORScratchAppDir> next;
        try {
            next.emplace(std::vector{TZORScratchAppDir::CopyOf("ZORVigil", ZOR_TEST_NEXT_PROGRAM)}, Folder);
        } catch (const std::exception& e) {
            return std::string("no copy of the program folder: ") + e.what();
        }
        const fs::path dist = FRoot / "dist";
        const std::string zipName = "ZORVigil-" + std::string(ZOR_TEST_NEXT_VERSION) + "-linux-x86_64.zip";
        const std::string url = Server.Url("https", "/files/" + zipName);
        int status = -1;
        const std::string out = Shell("bash " + Quoted(std::string(ZOR_TEST_SRCDIR) + "/../../scripts/release.sh") +
                                        " --package-only " + Quoted(next->Path().string()) + " --dist " +
                                        Quoted(dist.string()) + " " + Quoted(url),
                                    &status);
        if (status != 0)
            return "release.sh: " + out;
        // The script names the package after the project's version; this one is the next.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dist, ec))
            if (e.path().extension() == ".zip")
                fs::rename(e.path(), FRoot / "files" / zipName, ec);
        std::string digest, error;
        if (!Sha256OfFile((FRoot / "files" / zipName).string(), digest, error))
            return "no package: " + error + "\n" + out;
        std::ofstream(FRoot / "files/version.json", std::ios::binary | std::ios::trunc)
            << "{\"version\": \"" << ZOR_TEST_NEXT_VERSION << "\", \"download_url\": \"" << url
            << "\", \"sha256\": \"" << digest << "\"}";
        return "";
    }

    TPulseFixture Pulse;
    TZORDesktopSession Desktop;
    fs::path FRoot;
};

TEST_F(UpdateCycle, TheProgramInstallsTheOfferedVersionAndTheNewOneStarts)
{
    TTestServer server(FRoot / "files", (FRoot / "certs/server.pem").string(), (FRoot / "certs/server.key").string());
    ASSERT_GT(server.Port(), 0);

    // The station: not recording, checking for updates at start.
    TTestConfig config;
    config.Device = TPulseFixture::ToneSourceDescription;
    config.AutoStart = false;
    TProgramInstall install(config);
    const fs::path folder = install.Program().parent_path();
    TCycleCleanup cleanup(folder);
    std::string settings = ReadFileBytes(folder / "configuracao.ini");
    const std::string noCheck = "VerificarAoIniciar=0";
    ASSERT_NE(settings.find(noCheck), std::string::npos);
    settings.replace(settings.find(noCheck), noCheck.size(), "VerificarAoIniciar=1");
    std::ofstream(folder / "configuracao.ini", std::ios::binary | std::ios::trunc) << settings;
    ASSERT_EQ(PublishNextVersion(folder, server), "");
    const std::string nextProgram = ReadFileBytes(ZOR_TEST_NEXT_PROGRAM);
    ASSERT_NE(ReadFileBytes(install.Program()), nextProgram) << "the next version is another program";

    TProgramProcess program;
    ASSERT_TRUE(program.Start(install.Program(), {},
                              install.Environment({{"DBUS_SESSION_BUS_ADDRESS", Desktop.BusAddress()},
                                                   {"ZORVIGIL_MANIFEST_URL", server.Url("https", "/files/version.json")},
                                                   {"CURL_CA_BUNDLE", (FRoot / "certs/ca.pem").string()}})));

    // The offer, with the focus on "Agora não": back one button to "Atualizar". Then "Sim" to
    // the download and, once it is validated, to closing and installing.
    std::set<std::string> answered;
    ASSERT_TRUE(Answer(kOfferCaption, "shift+Tab space", answered))
        << "no offer\n" << HistoryText(install.History()) << program.Stderr();
    ASSERT_TRUE(Answer(kBoxCaption, "Return", answered)) << "no download question\n" << program.Stderr();
    ASSERT_TRUE(Answer(kBoxCaption, "Return", answered))
        << "no install question\n" << HistoryText(install.History()) << program.Stderr();

    // The old program ends; the updater installs the package and starts the new program.
    ASSERT_TRUE(program.WaitExit(30000)) << program.Stderr();
    EXPECT_EQ(program.How(), "exit 0") << program.Stderr();
    ASSERT_TRUE(PollFor([&] { return ReadFileBytes(install.Program()) == nextProgram; }, 30000))
        << "the package was not installed\n" << HistoryText(install.History());
    const std::string newCaption = std::string("ZOR Ravelo ") + ZOR_TEST_NEXT_VERSION;
    ASSERT_TRUE(PollFor([&] { return WindowsNamed(newCaption).size() == 1; }, 30000))
        << "no window of the new version\n" << HistoryText(install.History());
    const std::vector<std::string> windows = WindowsNamed(newCaption);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(Shell("LC_ALL=C.UTF-8 xdotool getwindowname " + windows.front()), newCaption + "\n");
    ASSERT_TRUE(PollFor([&] { return StartedAgainAfterInstalling(install.History()); }))
        << HistoryText(install.History());

    // The new program is the one running from the folder; it ends on the session end.
    const std::vector<pid_t> running = ProcessesOf(install.Program());
    ASSERT_EQ(running.size(), 1u);
    ASSERT_EQ(kill(running.front(), SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(running.front(), &status, 0), running.front()) << "not reparented to the test";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
