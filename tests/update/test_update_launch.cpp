// ZORUpd_LaunchUpdater: the updater copied into the private working folder and started
// detached with its argument vector.
#include <sys/stat.h>

#include <thread>

#include "uUpdateTestSupport.h"
#include "uZORErrors.h"

namespace {

// The script below spells this number out as /proc/$$/fd/47, so change both together; otherwise
// the script looks at a descriptor nobody opened and reports leaked=no whatever the launcher does.
constexpr int kLeakProbeFd = 47;

// Stands in for the updater: writes what it was started with beside itself.
const char* kFakeUpdater = R"SH(#!/bin/sh
out="$(dirname "$0")/launched.txt"
so="$(readlink /proc/$$/fd/1)"
{
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
  echo "cwd=$(pwd)"
  if [ -e /proc/$$/fd/47 ]; then echo "leaked=yes"; else echo "leaked=no"; fi
  echo "stdin=$(readlink /proc/$$/fd/0)"
  echo "stdout=$so"
  echo "sid=$(cut -d' ' -f6 /proc/$$/stat) pid=$$"
} > "$out.tmp" 2>/dev/null
mv "$out.tmp" "$out"
)SH";

class LaunchUpdater : public ::testing::Test {
protected:
    // Points XDG_RUNTIME_DIR at a private folder inside the scratch folder, so the launch works
    // there and the tests know the path to look at. Work is merely named here, not created: a test
    // that needs it to exist, or to be a link, sets that up itself.
    void SetUp() override
    {
        Api = &TUpdateApi::Get();
        ASSERT_TRUE(Api->IsLoaded());
        Scratch = std::make_unique<TZORScratchFolder>("update-launch", ZOR_TEST_BINDIR);
        Runtime = Scratch->Dir() / "runtime";
        fs::create_directories(Runtime);
        fs::permissions(Runtime, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
        Work = Runtime / "ZORVigil_Update";
        Updater = Scratch->Dir() / "app" / "ZORUpdater";
        WriteFileText(Updater, kFakeUpdater);
        fs::permissions(Updater, fs::perms::owner_all);
    }

    // The UTF-16 temporaries live until the call returns, which keeps their c_str() pointers
    // valid. A null argument cannot be expressed through this helper, so the null cases call the
    // export directly.
    int32_t Launch(const std::string& UpdaterPath, const std::string& Package, const std::string& InstallDir,
                   const std::string& Exe = "ZORVigil", uint32_t Pid = 4242)
    {
        return Api->UpdLaunchUpdater(W(UpdaterPath).c_str(), W(Package).c_str(), W(InstallDir).c_str(),
                                  W(Exe).c_str(), Pid);
    }

    // What the fake updater wrote, after a bounded wait for it.
    std::string WaitForLaunchRecord()
    {
        // The script writes to launched.txt.tmp and renames it, so once this name exists the
        // record is complete. The wait ends after 200 rounds of 25 ms, about 5 seconds.
        const fs::path record = Work / "launched.txt";
        for (int i = 0; i < 200 && !fs::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return ReadFileBytes(record);
    }

    TUpdateApi* Api = nullptr;
    std::unique_ptr<TZORScratchFolder> Scratch;
    fs::path Runtime, Work, Updater;
};

TEST_F(LaunchUpdater, StartsACopyWithTheArgumentVectorInANewSession)
{
    // An older copy in the working folder is replaced.
    fs::create_directories(Work);
    WriteFileText(Work / "ZORUpdater", "old copy");
    // A descriptor the caller left inheritable must not reach the updater.
    const int probe = open("/dev/null", O_RDONLY);
    ASSERT_GE(probe, 0);
    // dup2 leaves the new descriptor without the close-on-exec flag, so it would survive into the
    // started program unless the launcher closes it.
    ASSERT_EQ(dup2(probe, kLeakProbeFd), kLeakProbeFd);
    close(probe);

    // The space and the non-ASCII letter show that the path survives the UTF-16 round trip and
    // arrives as one argument.
    const std::string package = "/tmp/pasta com espaço/ZORVigil_1.0.3.zip";
    ASSERT_EQ(Launch(Updater.string(), package, "/opt/ZOR Vigil//", "ZORVigil", 31337), 0) << Api->LastError();
    const std::string record = WaitForLaunchRecord();
    // Closed after the record has arrived, so the descriptor is open in this process for the whole
    // launch.
    close(kLeakProbeFd);

    EXPECT_EQ(ReadFileBytes(Work / "ZORUpdater"), kFakeUpdater);
    struct stat st {};
    ASSERT_EQ(stat((Work / "ZORUpdater").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    const std::string expectedArgs = "arg=--pid\narg=31337\narg=--package\narg=" + package +
                                     "\narg=--installdir\narg=/opt/ZOR Vigil\narg=--exe\narg=ZORVigil\n";
    // rfind with position 0 matches at the very start, so an extra argument before --pid fails
    // too. Both trailing slashes of the install folder are gone from the expected text.
    EXPECT_EQ(record.rfind(expectedArgs, 0), 0u) << record;
    EXPECT_NE(record.find("cwd=" + Work.string() + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("leaked=no"), std::string::npos) << record;
    EXPECT_NE(record.find("stdin=/dev/null"), std::string::npos) << record;
    // The script reads this link before its block redirects output to the record file, so it shows
    // the stdout given by the launcher.
    EXPECT_NE(record.find("stdout=/dev/null"), std::string::npos) << record;
    // Session leader of its own session.
    const size_t sid = record.find("sid="), pid = record.find(" pid=");
    ASSERT_NE(sid, std::string::npos);
    ASSERT_NE(pid, std::string::npos);
    // For "sid=123 pid=123" both cuts give "123": 4 skips "sid=" and 5 skips " pid=". Equal
    // numbers mean the updater leads its session.
    EXPECT_EQ(record.substr(sid + 4, pid - sid - 4), record.substr(pid + 5, record.find('\n', pid) - pid - 5));
    EXPECT_NE(std::stol(record.substr(sid + 4)), static_cast<long>(getsid(0)));
}

TEST_F(LaunchUpdater, EmptyPackageStillStartsTheUpdater)
{
    // The empty package must stay as an empty argument; if it were dropped, --installdir would be
    // read as the value of --package.
    ASSERT_EQ(Launch(Updater.string(), "", "/opt/x/"), 0) << Api->LastError();
    EXPECT_NE(WaitForLaunchRecord().find("arg=--package\narg=\narg=--installdir\narg=/opt/x\n"), std::string::npos);
}

TEST_F(LaunchUpdater, RefusesMissingPartsAndAnUnsafeWorkingFolder)
{
    EXPECT_EQ(Api->UpdLaunchUpdater(nullptr, u"p", u"d", u"e", 1), ERR_INVALID_PARAM);
    EXPECT_EQ(Api->LastError(), "Parâmetros inválidos para iniciar o atualizador.");
    EXPECT_EQ(Api->UpdLaunchUpdater(W(Updater.string()).c_str(), u"p", u"d", nullptr, 1), ERR_INVALID_PARAM);

    EXPECT_EQ(Launch((Scratch->Dir() / "nope").string(), "p", "/d"), ERR_NOT_FOUND);
    EXPECT_EQ(Api->LastError(), "Componente auxiliar ZORUpdater não encontrado.");
    EXPECT_EQ(Launch(Scratch->Path(), "p", "/d"), ERR_NOT_FOUND); // a folder is no program

    // The working folder is a link planted by someone: refused, nothing written through it.
    const fs::path elsewhere = Scratch->Dir() / "elsewhere";
    fs::create_directories(elsewhere);
    // The link leads to a real, writable folder, so a check that follows links would accept it.
    fs::create_directory_symlink(elsewhere, Work);
    EXPECT_EQ(Launch(Updater.string(), "p", "/d"), ERR_IO);
    EXPECT_EQ(Api->LastError(), "Não foi possível preparar diretório temporário de atualização.");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // Removes the link itself, not its target, so the next case starts without a working folder.
    fs::remove(Work);

    // A temporary folder that belongs to another user is refused as well.
    if (geteuid() == 0) {
        // Changing the owner needs root, and root could still write here, so the refusal has to
        // come from an ownership check.
        ASSERT_EQ(chown(Runtime.c_str(), 65534, 65534), 0);
        EXPECT_EQ(Launch(Updater.string(), "p", "/d"), ERR_IO);
        EXPECT_FALSE(fs::exists(Work));
        ASSERT_EQ(chown(Runtime.c_str(), 0, 0), 0);
    }
}

TEST_F(LaunchUpdater, ProgramThatCannotRunIsReportedWithTheSystemError)
{
    // Rewriting the file keeps its execute permission, so the start fails on the content (ENOEXEC)
    // and not on access rights.
    WriteFileText(Updater, std::string("\x01\x02\x03 not a program", 17));
    EXPECT_EQ(Launch(Updater.string(), "p", "/d"), ERR_UPDATE_LAUNCH);
    EXPECT_EQ(Api->LastError(), "Falha ao iniciar auxiliar de atualização (erro " +
                                    std::to_string(ENOEXEC) + ": formato de executável inválido).");
}

} // namespace
