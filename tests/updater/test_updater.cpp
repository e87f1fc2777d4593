// ZORUpdater end to end: packages built here are installed over an installation folder
// with a stand-in main program.
#include "uUpdaterTestSupport.h"

namespace {

class Updater : public ::testing::Test {
protected:
    void SetUp() override { Box = std::make_unique<TUpdaterSandbox>("updater"); }
    // Held by pointer so that a test can drop its sandbox and build another halfway through.
    std::unique_ptr<TUpdaterSandbox> Box;
};

TEST_F(Updater, InstallsThePackageKeepsUserFilesAndRestartsTheProgram)
{
    const fs::path dir = Box->InstallDir;
    WriteText(dir / "ZOR_Audio.so", "old audio");
    // The package entry for this file carries no mode, so the execute permission checked after the
    // run has to be carried over from this installed file.
    fs::permissions(dir / "ZOR_Audio.so", fs::perms(0755));
    WriteText(dir / "Bibliotecas/libbass.so", "old bass");
    WriteText(dir / "configuracao.ini", "[Gravacao]\nuser settings\n");
    WriteText(dir / "historico.txt", "user history\n");
    WriteText(dir / "Gravacoes/REC1/2026-01-01_00-00-00.mp3", "recording");
    WriteText(dir / "ZORUpdater", "installed updater");
    // Covers the rules for what is taken. Settings and history are skipped at the top of the
    // package in any letter case, recordings anywhere under Gravacoes, and the updater's own name
    // in any folder. Backslashes count as folder separators.
    ASSERT_TRUE(BuildZip(Box->Package, {
        {"ZORVigil", FakeMainProgram("v2"), S_IFREG | 0755},
        {"ZOR_Audio.so", "new audio"}, // no modes recorded: stays runnable
        {"Bibliotecas\\libbass.so", "new bass"},
        {"configuracao.ini", "package settings"},
        {"HISTORICO.TXT", "package history"},
        {"Gravacoes/REC1/2026-01-01_00-00-00.mp3", "package recording"},
        {"Gravacoes/REC1/nova.MP3", "package recording"},
        {"ZORUpdater", "package updater"},
        {"Ferramentas/zorupdater", "package updater"},
        {"Docs/", ""},
        {"Docs/configuracao.ini", "documented settings"},
        {"Novo/novo.txt", "added"},
    }));

    // Left over from an earlier run: must not be installed.
    WriteText(Box->Work / "Stage/stale.so", "stale");
    // A leftover backup with the name of a file about to be replaced: it must neither block the
    // new backup nor end up in the installation.
    WriteText(Box->Work / "Backup/ZOR_Audio.so", "stale backup");

    const TUpdaterRun run = Box->Run(Box->StandardArgs());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr, "");

    // Staged files are what gets installed, so a stage that wasn't emptied first would bring this
    // one in.
    EXPECT_FALSE(fs::exists(dir / "stale.so"));
    EXPECT_EQ(ReadFileBytes(dir / "ZOR_Audio.so"), "new audio");
    EXPECT_NE(fs::status(dir / "ZOR_Audio.so").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(ReadFileBytes(dir / "Bibliotecas/libbass.so"), "new bass");
    // Only the settings file at the top is protected; one with the same name in a subfolder is
    // installed normally.
    EXPECT_EQ(ReadFileBytes(dir / "Docs/configuracao.ini"), "documented settings");
    EXPECT_EQ(ReadFileBytes(dir / "Novo/novo.txt"), "added");
    // Never taken from a package.
    EXPECT_EQ(ReadFileBytes(dir / "configuracao.ini"), "[Gravacao]\nuser settings\n");
    EXPECT_EQ(ReadFileBytes(dir / "historico.txt"), "user history\n");
    // On a case-sensitive file system an exact comparison would let this through as a second file
    // beside the user's.
    EXPECT_FALSE(fs::exists(dir / "HISTORICO.TXT"));
    EXPECT_EQ(ReadFileBytes(dir / "Gravacoes/REC1/2026-01-01_00-00-00.mp3"), "recording");
    // Recordings are skipped even when the user has no file of that name.
    EXPECT_FALSE(fs::exists(dir / "Gravacoes/REC1/nova.MP3"));
    EXPECT_EQ(ReadFileBytes(dir / "ZORUpdater"), "installed updater");
    // The folder held nothing but a skipped updater, so it must not be created either.
    EXPECT_FALSE(fs::exists(dir / "Ferramentas"));
    // No temporary files left beside the targets.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().rfind(".zorupd-", 0), std::string::npos) << e.path();

    // Working folders and the package are gone.
    EXPECT_FALSE(fs::exists(Box->Work / "Stage"));
    EXPECT_FALSE(fs::exists(Box->Work / "Backup"));
    // A package is deleted once it has been installed; the failure tests expect it to stay.
    EXPECT_FALSE(fs::exists(Box->Package));

    // The new program was started with no arguments from the installation folder.
    EXPECT_EQ(Box->WaitForStarts(), "v2 args=0 cwd=" + dir.string() + "\n");
}

TEST_F(Updater, InvalidEntryRefusesTheWholePackageBeforeExtracting)
{
    // Pairs one bad entry with the name expected in the message, which is the name as stored in
    // the package, before separators are converted.
    struct TCase {
        TZipEntry Bad;
        // The cases cover parent steps, absolute paths, a drive prefix, a control character, a
        // symbolic link and a pipe. "a\..\x.so" is refused though it would resolve inside the
        // folder, and "Docs\leia.txt" because it names the same file as "Docs/leia.txt".
        std::string Reported;
    } cases[] = {
        {{"../x.so", "x"}, "../x.so"},
        {{"\\x.so", "x"}, "\\x.so"},
        {{"/x.so", "x"}, "/x.so"},
        {{"C:x.so", "x"}, "C:x.so"},
        {{"a/../../x.so", "x"}, "a/../../x.so"},
        {{"a\\..\\x.so", "x"}, "a\\..\\x.so"},
        {{"lib\nx.so", "x"}, "lib\nx.so"},
        {{"link.so", "/etc/passwd", S_IFLNK | 0777}, "link.so"},
        {{"fifo", "", S_IFIFO | 0644}, "fifo"},
        {{"Docs\\leia.txt", "duplicate"}, "Docs\\leia.txt"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Reported);
        // Assigning directly would build the new sandbox before the old one is destroyed, and the
        // old one's clean-up could then hit the shared folder.
        Box.reset(); // its folder has the same name
        Box = std::make_unique<TUpdaterSandbox>("updater-invalid");
        WriteText(Box->InstallDir / "ZOR_Audio.so", "old audio");
        // The bad entry comes last, after two good ones. An updater that checked entries while
        // extracting would already have staged those two.
        ASSERT_TRUE(BuildZip(Box->Package, {{"ZOR_Audio.so", "new audio"}, {"Docs/leia.txt", "first"}, c.Bad}));

        const TUpdaterRun run = Box->Run(Box->StandardArgs());
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Stderr, kFailureBox + "Pacote de atualização contém caminho inválido: " + c.Reported + "\n");
        // Nothing may be replaced although the audio entry itself is valid: one bad name rejects
        // the package.
        EXPECT_EQ(ReadFileBytes(Box->InstallDir / "ZOR_Audio.so"), "old audio");
        EXPECT_FALSE(fs::exists(Box->Work / "Stage"));
        EXPECT_TRUE(fs::exists(Box->Package));
        // The old program is started again after a refusal, so the user isn't left without one.
        EXPECT_EQ(Box->WaitForStarts(), "v1 args=0 cwd=" + Box->InstallDir.string() + "\n");
    }
}

TEST_F(Updater, PackagesWithNothingToInstallOrUnreadable)
{
    // Folder entries alone don't count as content, even when nested.
    ASSERT_TRUE(BuildZip(Box->Package, {{"Docs/", ""}, {"Docs/Vazio/", ""}}));
    TUpdaterRun run = Box->Run(Box->StandardArgs());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr, kFailureBox + "Pacote de atualização vazio.\n");
    EXPECT_EQ(Box->WaitForStarts(), "v1 args=0 cwd=" + Box->InstallDir.string() + "\n");

    Box.reset();
    Box = std::make_unique<TUpdaterSandbox>("updater-notzip");
    WriteText(Box->Package, "this is not a zip file at all");
    run = Box->Run(Box->StandardArgs());
    EXPECT_EQ(run.ExitCode, 0);
    // Only the start is compared, because the rest is the ZIP reader's own wording.
    EXPECT_EQ(run.Stderr.rfind(kFailureBox, 0), 0u) << run.Stderr;
    // The output ends with a line break, so more than one character beyond the heading means that
    // a reason was given.
    EXPECT_GT(run.Stderr.size(), kFailureBox.size() + 1) << "the ZIP reader's reason is missing";
    EXPECT_EQ(Box->WaitForStarts(), "v1 args=0 cwd=" + Box->InstallDir.string() + "\n");
}

TEST_F(Updater, DamagedPackageFailsDuringExtractionBeforeAnythingIsInstalled)
{
    WriteText(Box->InstallDir / "ZOR_Audio.so", "old audio");
    std::string payload;
    // 7919 leaves 15 when divided by 26, so the letters run a, p, e, t and so on through the
    // alphabet before repeating.
    for (int i = 0; i < 4096; ++i)
        payload += static_cast<char>('a' + (i * 7919) % 26);
    ASSERT_TRUE(BuildZip(Box->Package, {{"ZOR_Audio.so", payload}}));
    // Damage the first entry's data, just after its local header (30 bytes, name, extra).
    std::string bytes = ReadFileBytes(Box->Package);
    ASSERT_GT(bytes.size(), 40u);
    // Joins two bytes, low one first, as ZIP headers store their numbers. The casts through
    // uint8_t keep bytes above 127 from turning negative.
    auto u16 = [&](size_t At) { return size_t(uint8_t(bytes[At])) | size_t(uint8_t(bytes[At + 1])) << 8; };
    // Offsets 26 and 28 of the local header hold the lengths of the name and the extra field. For
    // the 12-character name with no extra field the data starts at 30 + 12 + 0 = 42.
    const size_t data = 30 + u16(26) + u16(28);
    ASSERT_LT(data + 4, bytes.size());
    // XOR with a non-zero value is certain to change the byte. Headers and names stay intact, so
    // the package still opens and passes the name check, and the fault only appears when the data
    // is unpacked.
    bytes[data + 2] = static_cast<char>(bytes[data + 2] ^ 0x5A);
    WriteText(Box->Package, bytes);

    const TUpdaterRun run = Box->Run(Box->StandardArgs());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr.rfind(kFailureBox, 0), 0u) << run.Stderr;
    // Extraction goes to the working folder first, so a fault there leaves the installed file
    // untouched.
    EXPECT_EQ(ReadFileBytes(Box->InstallDir / "ZOR_Audio.so"), "old audio");
    EXPECT_EQ(Box->WaitForStarts(), "v1 args=0 cwd=" + Box->InstallDir.string() + "\n");
}

TEST_F(Updater, FileThatCannotBeReplacedRestoresTheOverwrittenOnes)
{
    const fs::path dir = Box->InstallDir;
    WriteText(dir / "a.so", "old a");
    WriteText(dir / "b.so", "old b");
    // "c" is a regular file, so nothing can ever be written to "c/locked.so".
    WriteText(dir / "c", "not a folder");
    // The order matters: two replacements and one added file come before the entry that can't be
    // written, and one comes after it. This gives the rollback both kinds of change to undo and
    // shows that work stops at the failure.
    ASSERT_TRUE(BuildZip(Box->Package, {{"a.so", "new a"},
                                         {"b.so", "new b"},
                                         {"b_novo.so", "added"},
                                         {"c/locked.so", "new c"},
                                         {"d.so", "never reached"}}));
    const TUpdaterRun run = Box->Run(Box->StandardArgs());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr, kFailureBox + "Não foi possível substituir o arquivo c/locked.so\n");
    // Ten pauses of 250 ms add up to the 2500 ms expected here; a shorter run would mean fewer
    // attempts or no waiting.
    EXPECT_GE(run.Elapsed, std::chrono::milliseconds(2500)) << "ten attempts with a pause after each";
    // By the time c/locked.so failed this file had been overwritten, so the old content can only
    // have come from the backup.
    EXPECT_EQ(ReadFileBytes(dir / "a.so"), "old a");
    EXPECT_EQ(ReadFileBytes(dir / "b.so"), "old b");
    // An added file has no backup to restore, so the rollback has to delete it.
    EXPECT_FALSE(fs::exists(dir / "b_novo.so")) << "an added file stays after the rollback";
    EXPECT_FALSE(fs::exists(dir / "d.so"));
    EXPECT_EQ(ReadFileBytes(dir / "c"), "not a folder");
    // The package stays after a failure; the working folders do not.
    EXPECT_TRUE(fs::exists(Box->Package));
    EXPECT_FALSE(fs::exists(Box->Work / "Backup"));
    EXPECT_EQ(Box->WaitForStarts(), "v1 args=0 cwd=" + dir.string() + "\n");
}

TEST_F(Updater, IncompleteCommandLineOrMissingPackageEndsSilently)
{
    ASSERT_TRUE(BuildZip(Box->Package, {{"ZOR_Audio.so", "new audio"}}));
    const std::string pkg = Box->Package.string(), dir = Box->InstallDir.string();
    // Each list breaks one requirement: no arguments, no package, no installation folder, no
    // program name, an option without its value, a package that doesn't exist, and a folder given
    // as the package.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--pid", "0", "--installdir", dir, "--exe", "ZORVigil"},
        {"--pid", "0", "--package", pkg, "--exe", "ZORVigil"},
        {"--pid", "0", "--package", pkg, "--installdir", dir},
        {"--pid", "0", "--package", pkg, "--installdir", dir, "--exe"},
        {"--pid", "0", "--package", pkg + ".missing", "--installdir", dir, "--exe", "ZORVigil"},
        {"--pid", "0", "--package", Box->Work.string(), "--installdir", dir, "--exe", "ZORVigil"},
    };
    // One sandbox serves the whole table, since none of these runs may change anything in it.
    for (const auto& args : cases) {
        const TUpdaterRun run = Box->Run(args);
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Stderr, "");
    }
    EXPECT_FALSE(fs::exists(Box->InstallDir / "ZOR_Audio.so"));
    // Unlike the failures in the other tests, these end without restarting the program and without
    // a message.
    EXPECT_FALSE(Box->ProgramStarted());
    EXPECT_TRUE(fs::exists(Box->Package));
}

TEST_F(Updater, OptionNamesInAnyCaseAndTheFirstPackageWins)
{
    // A second valid package with different content, so the installed text tells which of the two
    // was used.
    const fs::path second = Box->Work / "other.zip";
    ASSERT_TRUE(BuildZip(Box->Package, {{"ZOR_Audio.so", "first package"}}));
    ASSERT_TRUE(BuildZip(second, {{"ZOR_Audio.so", "second package"}}));
    // The process id "x" is no number and still must not stop the installation. The trailing slash
    // on the folder is accepted as well.
    const TUpdaterRun run = Box->Run({"--PID", "x", "--Package", Box->Package.string(), "--package",
                                      second.string(), "--INSTALLDIR", Box->InstallDir.string() + "/",
                                      "--Exe", "ZORVigil"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(ReadFileBytes(Box->InstallDir / "ZOR_Audio.so"), "first package");
    // The ignored package must not be deleted along with the one that was installed.
    EXPECT_TRUE(fs::exists(second));
    // Still "v1" after a successful update, because this package brings no main program.
    EXPECT_EQ(Box->WaitForStarts(), "v1 args=0 cwd=" + Box->InstallDir.string() + "\n");
}

TEST_F(Updater, UnreachableDisplayDoesNotStopTheRestart)
{
    // A package with nothing to install makes the updater report a failure, which is the moment it
    // would need the display.
    ASSERT_TRUE(BuildZip(Box->Package, {{"Docs/", ""}}));
    // Forces the xcb platform onto a display that can't be reached, so a message window can't
    // open.
    const TUpdaterRun run = Box->Run(Box->StandardArgs(), {"DISPLAY=:4711", "QT_QPA_PLATFORM=xcb"});
    EXPECT_EQ(run.ExitCode, 0);
    // Compared as a prefix, leaving room for lines about the display after the updater's own text.
    EXPECT_EQ(run.Stderr.rfind(kFailureBox + "Pacote de atualização vazio.\n", 0), 0u) << run.Stderr;
    EXPECT_EQ(Box->WaitForStarts(), "v1 args=0 cwd=" + Box->InstallDir.string() + "\n");
}

TEST_F(Updater, UnsafeWorkingFolderIsRefusedAndTheProgramRestarted)
{
    ASSERT_TRUE(BuildZip(Box->Package, {{"ZOR_Audio.so", "new audio"}}));
    // Someone else's temporary folder: nothing is staged there.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the folder to another user";
    // The updater runs as root here and could write to the folder regardless, so it has to notice
    // the foreign owner itself.
    ASSERT_EQ(chown(Box->Runtime.c_str(), 65534, 65534), 0);
    const TUpdaterRun run = Box->Run(Box->StandardArgs());
    // Ownership is restored before the results are examined, so a failed expectation can't leave
    // the folder with the other user.
    ASSERT_EQ(chown(Box->Runtime.c_str(), 0, 0), 0);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Stderr.rfind(kFailureBox, 0), 0u) << run.Stderr;
    EXPECT_FALSE(fs::exists(Box->Work / "Stage"));
    EXPECT_FALSE(fs::exists(Box->InstallDir / "ZOR_Audio.so"));
    // Refusing the working folder ends the update, not the program: the old version is started
    // again.
    EXPECT_EQ(Box->WaitForStarts(), "v1 args=0 cwd=" + Box->InstallDir.string() + "\n");
}

} // namespace
