// The release package: scripts/release.sh packs a built program folder (its packaging step
// only, so nothing is rebuilt) into the ZIP and the manifest the update module reads; the
// real updater installs that ZIP over a program folder of an older version, keeping the
// station's settings, history and recordings; the program it restarts is the new one, which
// starts (its first history line) and ends on the session end.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "PulseFixture.h"
#include "uProgramRun.h"
#include "uScratchAppDir.h"
#include "uSha256.h"
#include "uTestFiles.h"
#include "uUpdateManifest.h"

namespace fs = std::filesystem;

namespace {

const std::string kUrl = "https://atualizacoes.exemplo.com.br/zor/ZORVigil-linux-x86_64.zip";

void WriteAll(const fs::path& File, const std::string& Text)
{
    fs::create_directories(File.parent_path());
    std::ofstream(File, std::ios::binary | std::ios::trunc) << Text;
}

// Runs a command through the shell; its exit code, with standard output and error in *Output.
int Shell(const std::string& Command, std::string* Output)
{
    FILE* p = popen((Command + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        Output->append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const fs::path& Path)
{
    std::string q = "'";
    for (const char c : Path.string())
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The release script's packaging step on Folder, into Dist.
int Package(const fs::path& Folder, const fs::path& Dist, std::string* Output)
{
    return Shell("bash " + Quoted(fs::path(ZOR_TEST_SRCDIR) / "../../scripts/release.sh") + " --package-only " +
                   Quoted(Folder) + " --dist " + Quoted(Dist) + " " + kUrl,
               Output);
}

// Name -> Unix mode of every entry of a ZIP (0 when the entry records none).
std::map<std::string, mode_t> ZipEntries(const fs::path& Zip)
{
    std::map<std::string, mode_t> out;
    int error = 0;
    zip_t* z = zip_open(Zip.c_str(), ZIP_RDONLY, &error);
    if (!z)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_uint8_t os = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(z, static_cast<zip_uint64_t>(i), 0, &os, &attributes);
        out[zip_get_name(z, static_cast<zip_uint64_t>(i), 0)] = os == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
    }
    zip_close(z);
    return out;
}

// The process running Program, found by its executable (the updater starts it detached).
pid_t FindProcessOf(const fs::path& Program)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (fs::read_symlink(e.path() / "exe", ec) == Program)
            return static_cast<pid_t>(std::stoi(name));
    }
    return -1;
}

class ReleasePackage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The updater starts the program in a new session and ends; as the subreaper this
        // test becomes the program's parent and can wait for its end.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    TPulseFixture Pulse;
};

TEST_F(ReleasePackage, TheScriptsPackageIsInstalledByTheUpdaterAndTheNewProgramStarts)
{
    ASSERT_TRUE(Pulse.Start()) << Pulse.LastError();

    // A program folder that has been used: settings, history and recordings beside it.
    TZORScratchAppDir used({TZORScratchAppDir::Content("configuracao.ini", "[Geral]\r\n"),
                            TZORScratchAppDir::Content("historico.txt", "used\r\n"),
                            TZORScratchAppDir::Content("Gravacoes/REC1/2026-01-01_00-00-00.mp3", "mp3")});
    const fs::path dist = used.Path().parent_path() / "dist";
    std::string output;
    ASSERT_EQ(Package(used.Path(), dist, &output), 0) << output;

    // The manifest, read by the update module's own rules, offers the package to an older
    // program with its address and digest.
    const std::string manifest = ReadFileBytes(dist / "version.json");
    const TManifestCheck check = EvaluateManifest(manifest, TZORVersion{0, 9, 0});
    ASSERT_EQ(check.Code, 0) << check.Message << "\n" << manifest;
    ASSERT_TRUE(check.UpdateAvailable);
    const std::string version = std::to_string(check.Latest.Major) + "." + std::to_string(check.Latest.Minor) +
                                "." + std::to_string(check.Latest.Patch);
    const fs::path zip = dist / ("ZORVigil-" + version + "-linux-x86_64.zip");
    ASSERT_TRUE(fs::exists(zip)) << output;
    EXPECT_EQ(check.DownloadUrl, kUrl);
    std::string digest, error;
    ASSERT_TRUE(Sha256OfFile(zip.string(), digest, error)) << error;
    EXPECT_EQ(check.Sha256, digest);
    EXPECT_EQ(EvaluateManifest(manifest, check.Latest).UpdateAvailable, false) << "not offered to itself";

    // The program folder's files at the top of the package with their modes; nothing the
    // program writes at run time.
    const std::map<std::string, mode_t> entries = ZipEntries(zip);
    std::set<std::string> expected;
    for (const auto& e : fs::recursive_directory_iterator(TZORScratchAppDir::BuiltAppDir())) {
        const std::string name = fs::relative(e.path(), TZORScratchAppDir::BuiltAppDir()).string();
        // A program run by hand in the build tree leaves its own files there.
        const bool runtime = name == "configuracao.ini" || name == "historico.txt" || name.rfind("Gravacoes", 0) == 0;
        if (e.is_regular_file() && !runtime)
            expected.insert(name);
    }
    std::set<std::string> names;
    for (const auto& [name, mode] : entries)
        names.insert(name);
    EXPECT_EQ(names, expected);
    for (const char* program : {"ZORVigil", "ZORUpdater", "ZOR_Audio.so", "Bibliotecas/libbass.so"}) {
        ASSERT_TRUE(entries.count(program)) << program;
        EXPECT_TRUE(S_ISREG(entries.at(program)) && (entries.at(program) & 0111) == 0111)
            << program << " mode " << std::oct << entries.at(program);
    }

    // An older version in use: its program and a module differ from the new ones.
    TTestConfig config;
    config.Device = TPulseFixture::ToneSourceDescription;
    config.AutoStart = false;
    TProgramInstall install(config);
    const fs::path folder = install.Program().parent_path();
    WriteAll(install.Program(), "#!/bin/sh\nexit 0\n");
    fs::permissions(install.Program(), fs::perms::owner_all);
    WriteAll(folder / "ZOR_History.so", "older module");
    const std::string oldHistory = "\xEF\xBB\xBF[01/01/2026 08:00:00] Software iniciado.\r\n";
    WriteAll(install.History(), oldHistory);
    WriteAll(install.Recordings() / "2026-01-01_08-00-00.mp3", "an old recording");
    const std::string settings = ReadFileBytes(folder / "configuracao.ini");

    TProgramProcess updater;
    ASSERT_TRUE(updater.Start(TZORScratchAppDir::BuiltAppDir() / "ZORUpdater",
                              {"--pid", "0", "--package", zip.string(), "--installdir", folder.string(), "--exe",
                               "ZORVigil"},
                              install.Environment({{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt},
                                                   {"WAYLAND_DISPLAY", std::nullopt}})));
    ASSERT_TRUE(updater.WaitExit(60000));
    EXPECT_EQ(updater.How(), "exit 0") << updater.Stderr();

    // The new files, modes included; the station's own files as they were.
    for (const char* file : {"ZORVigil", "ZOR_History.so", "Bibliotecas/libbass.so"}) {
        EXPECT_EQ(ReadFileBytes(folder / file), ReadFileBytes(TZORScratchAppDir::BuiltAppDir() / file)) << file;
        EXPECT_EQ(fs::status(folder / file).permissions() & fs::perms::owner_exec, fs::perms::owner_exec) << file;
    }
    EXPECT_EQ(ReadFileBytes(folder / "configuracao.ini"), settings);
    EXPECT_EQ(ReadFileBytes(install.Recordings() / "2026-01-01_08-00-00.mp3"), "an old recording");

    // The restarted program is the new one: it opens the kept history and ends on the
    // session end.
    ASSERT_TRUE(PollFor([&] { return CountMessage(install.History(), "Software iniciado.") == 2; }))
        << HistoryText(install.History()) << updater.Stderr();
    EXPECT_EQ(ReadFileBytes(install.History()).rfind(oldHistory, 0), 0u);
    const pid_t program = FindProcessOf(install.Program());
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program) << "not reparented to the test";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(LastMessages(install.History(), 1), std::vector<std::string>{"Software encerrado (fim da sessão)."})
        << HistoryText(install.History());
}

TEST_F(ReleasePackage, TheScriptRefusesWhatWouldMakeABrokenRelease)
{
    TZORScratchAppDir app;
    const fs::path dist = app.Path().parent_path() / "dist";
    struct TCase {
        const char* What;
        std::string Arguments;
    } cases[] = {
        {"no address", "--package-only " + Quoted(app.Path())},
        {"an http address", "--package-only " + Quoted(app.Path()) + " http://exemplo.com.br/z.zip"},
        {"an address JSON would escape", "--package-only " + Quoted(app.Path()) + " 'https://x/a\"b.zip'"},
        {"a folder without the program", "--package-only " + Quoted(dist) + " " + kUrl},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::string output;
        EXPECT_NE(Shell("bash " + Quoted(fs::path(ZOR_TEST_SRCDIR) / "../../scripts/release.sh") + " --dist " +
                          Quoted(dist) + " " + c.Arguments,
                      &output),
                  0)
            << output;
        EXPECT_NE(output.find("release.sh: "), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(dist / "version.json"));
    }
}

} // namespace
