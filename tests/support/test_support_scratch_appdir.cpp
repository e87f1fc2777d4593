// The scratch program folder: a faithful copy (bytes, modes, links), the chosen changes, no
// trace after destruction, and modules loaded from the copy take their libraries from it.
#include <gtest/gtest.h>

#include <link.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "uModuleLoader.h"
#include "uScratchAppDir.h"
#include "uTestFiles.h"

namespace fs = std::filesystem;

namespace {

using TApp = TZORScratchAppDir;

// The folder of Path has to exist already, since nothing here creates it. The mode is set
// afterwards in full, so the umask has no say in it.
void WriteAll(const fs::path& Path, const std::string& Bytes, fs::perms Mode)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // mode changes.
    std::ofstream(Path, std::ios::binary) << Bytes;
    fs::permissions(Path, Mode);
}

// Compares real locations: links in the existing part of either path are resolved first, so a link
// inside Folder that leads out of it does not count as below.
bool IsBelow(const fs::path& Path, const fs::path& Folder)
{
    const std::string p = fs::weakly_canonical(Path).string();
    // The closing slash keeps a sibling with the same beginning out: /tmp/ab/x is not below
    // /tmp/a. It also means that a folder is not below itself.
    const std::string f = fs::weakly_canonical(Folder).string() + "/";
    return p.rfind(f, 0) == 0;
}

// Every entry below Folder by relative path: kind, mode, and the bytes or the link target.
std::map<std::string, std::string> Describe(const fs::path& Folder)
{
    std::map<std::string, std::string> out;
    // The iterator does not descend into linked folders, so such a link is a single entry.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(Folder)) {
        // symlink_status looks at the link itself; status would follow it and the link branch
        // below would never be taken.
        const fs::file_status st = e.symlink_status();
        // The mode is written in decimal: a 0644 file starts with "420 ".
        std::string d = std::to_string(static_cast<unsigned>(st.permissions())) + " ";
        if (fs::is_symlink(st))
            d += "link " + fs::read_symlink(e.path()).string();
        else if (fs::is_directory(st))
            d += "folder";
        else
            d += "file " + ReadFileBytes(e.path());
        // Relative keys let two folders in different places compare equal, and the map's sorting
        // hides the order in which the disk lists them.
        out[e.path().lexically_relative(Folder).string()] = d;
    }
    return out;
}

// The file names of every object the dynamic loader holds in this process.
std::vector<fs::path> LoadedObjects()
{
    std::vector<fs::path> names;
    // The callback is a plain C function pointer, so the lambda captures nothing and gets the
    // vector through the void pointer.
    dl_iterate_phdr(
        [](dl_phdr_info* Info, size_t, void* Names) {
            // The main program is normally reported with an empty name; such entries are skipped.
            if (Info->dlpi_name && *Info->dlpi_name)
                static_cast<std::vector<fs::path>*>(Names)->push_back(Info->dlpi_name);
            // Any value other than zero would end the iteration early.
            return 0;
        },
        &names);
    return names;
}

// A private temporary folder (TMPDIR) per test, so what a copy leaves behind can be counted.
class ScratchAppDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char tmpl[] = "/tmp/zor-appdir-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Tmp = tmpl;
        const char* old = getenv("TMPDIR");
        // The value is copied before setenv below, which may invalidate the pointer from getenv.
        OldTmp = old ? old : "";
        HadTmp = old != nullptr;
        setenv("TMPDIR", Tmp.c_str(), 1);
    }
    void TearDown() override
    {
        if (HadTmp)
            setenv("TMPDIR", OldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        fs::remove_all(Tmp);
    }
    bool TmpIsEmpty() const { return fs::is_empty(Tmp); }

    fs::path Tmp;
    std::string OldTmp;
    // Tells a TMPDIR that was unset from one that was set but empty, so TearDown can restore
    // either state.
    bool HadTmp = false;
};

TEST_F(ScratchAppDir, CopyHasTheBuiltFolderBytesAndModesAndGoesAwayCompletely)
{
    const fs::path built = TApp::BuiltAppDir();
    ASSERT_TRUE(fs::exists(built / "ZORVigil"));
    {
        // The inner block ends the copy's life before the check that the temporary folder is
        // empty.
        TApp app;
        EXPECT_TRUE(IsBelow(app.Path(), Tmp));
        EXPECT_EQ(app.Path().filename(), "ZORVigil");
        EXPECT_EQ(app.Dir(), app.Path().string() + "/");
        EXPECT_EQ(app / "Bibliotecas/libbass.so", app.Path() / "Bibliotecas" / "libbass.so");
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print the bytes of whole binaries on
        // a mismatch.
        EXPECT_TRUE(Describe(app.Path()) == Describe(built)) << "the copy differs from the built folder";
        EXPECT_NE(fs::status(app / "ZORUpdater").permissions() & fs::perms::owner_exec, fs::perms::none);
    }
    EXPECT_TRUE(TmpIsEmpty());
}

// The named files are checked one by one against a table and then struck from both listings; what
// remains must be identical.
TEST_F(ScratchAppDir, ChangesLeaveOutOrReplaceOnlyTheNamedFiles)
{
    const fs::path built = TApp::BuiltAppDir();
    const fs::perms regular = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read;
    TApp app({TApp::LeaveOut("ZOR_Detector.so"), TApp::LeaveOut("Bibliotecas/libbass.so"),
              TApp::Content("ZOR_Update.so", "not an ELF file"),
              TApp::Content("Novo/configuracao.ini", "[Geral]\n"),
              TApp::CopyOf("ZOR_Audio.so", built / "ZOR_History.so")});
    std::map<std::string, std::string> expected = Describe(built);
    std::map<std::string, std::string> got = Describe(app.Path());
    // A replaced file keeps the mode of the file whose place it takes, even when its bytes come
    // from another one; a file new to the folder gets 0644.
    const struct {
        const char* Path;
        bool Exists;
        std::string Bytes;
        fs::perms Mode;
    } cases[] = {
        {"ZOR_Detector.so", false, "", fs::perms::none},
        {"Bibliotecas/libbass.so", false, "", fs::perms::none},
        {"ZOR_Update.so", true, "not an ELF file", fs::status(built / "ZOR_Update.so").permissions()},
        {"Novo/configuracao.ini", true, "[Geral]\n", regular},
        {"ZOR_Audio.so", true, ReadFileBytes(built / "ZOR_History.so"), fs::status(built / "ZOR_Audio.so").permissions()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        // symlink_status makes a dangling link count as present, so a left-out file must be gone,
        // link included.
        EXPECT_EQ(fs::exists(fs::symlink_status(app / c.Path)), c.Exists);
        if (c.Exists) {
            EXPECT_EQ(ReadFileBytes(app / c.Path), c.Bytes);
            EXPECT_EQ(fs::status(app / c.Path).permissions(), c.Mode);
        }
        // Erasing an absent key does nothing, which covers left-out files (only in expected) and
        // new ones (only in got).
        expected.erase(c.Path);
        got.erase(c.Path);
    }
    // The parent folder made for Novo/configuracao.ini has an entry of its own.
    got.erase("Novo");
    EXPECT_TRUE(got == expected) << "a file not named in the changes differs";
    EXPECT_TRUE(fs::exists(built / "ZOR_Detector.so")) << "the built folder is never touched";
}

TEST_F(ScratchAppDir, ChangeNamingNothingOrOutsideTheFolderThrowsAndLeavesNothing)
{
    // The second path would lead back to a real file, as the copy's folder is itself called
    // ZORVigil; it must be refused all the same.
    const struct {
        TApp::TChange Change;
        const char* Why;
    } cases[] = {
        {TApp::LeaveOut("ZOR_Detectr.so"), "misspelt name"},
        {TApp::LeaveOut("../ZORVigil/ZOR_Detector.so"), "leaves the folder"},
        {TApp::Content("/tmp/elsewhere", "x"), "absolute path"},
        {TApp::Content("", "x"), "empty path"},
        {TApp::CopyOf("ZOR_Audio.so", "/nonexistent/file"), "no source file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        // No destructor runs for an object whose constructor throws, so the constructor itself has
        // to remove what it had already created.
        EXPECT_THROW(TApp({c.Change}), std::invalid_argument);
        EXPECT_TRUE(TmpIsEmpty());
    }
    EXPECT_THROW(TApp({}, Tmp / "no-such-folder"), std::invalid_argument);
}

// Links: the folder's own relative links stay links; links that lead out of it (or into it by
// an absolute path, which would lead back to the source) become copies of what they name.
TEST_F(ScratchAppDir, LinksInsideStayLinksOthersBecomeCopies)
{
    const fs::path source = Tmp / "src" / "Prog";
    const fs::path outside = Tmp / "src" / "outside.so";
    fs::create_directories(source / "lib" / "plugins");
    WriteAll(source / "prog", "program", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    WriteAll(source / "lib" / "libx.so.1", "library", fs::perms::owner_read | fs::perms::owner_write);
    WriteAll(outside, "outside", fs::perms::owner_all);
    fs::permissions(source / "lib" / "plugins", fs::perms::owner_all);
    fs::create_symlink("libx.so.1", source / "lib" / "libx.so");
    fs::create_symlink("../prog", source / "lib" / "prog-link");
    fs::create_symlink("plugins", source / "lib" / "plugins-link");
    fs::create_symlink("../outside.so", source / "escape.so");
    fs::create_symlink(outside, source / "absolute-out.so");
    // Kept as a link, this one would still resolve, but to the source folder and not to the copy.
    fs::create_symlink(source / "lib" / "libx.so.1", source / "absolute-in.so");
    fs::create_symlink("nowhere.so", source / "dangling.so");

    TApp app({}, source);
    EXPECT_EQ(app.Path().filename(), "Prog");
    const struct {
        const char* Path;
        const char* LinkTarget; // empty: a regular file
        const char* Bytes;
    } cases[] = {
        {"prog", "", "program"},
        {"lib/libx.so", "libx.so.1", "library"},
        {"lib/prog-link", "../prog", "program"},
        {"escape.so", "", "outside"},
        {"absolute-out.so", "", "outside"},
        {"absolute-in.so", "", "library"},
        {"dangling.so", "nowhere.so", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        const fs::path p = app / c.Path;
        // Fatal on a mismatch, because read_symlink below throws when the path is not a link.
        ASSERT_EQ(fs::is_symlink(p), *c.LinkTarget != 0);
        if (*c.LinkTarget) {
            EXPECT_EQ(fs::read_symlink(p), c.LinkTarget);
        }
        EXPECT_EQ(ReadFileBytes(p), c.Bytes);
        // exists follows links, so the dangling one is left out here; its bytes were expected to
        // read as empty above.
        if (fs::exists(p)) {
            EXPECT_TRUE(IsBelow(p, app.Path())) << "leads back to " << fs::canonical(p);
        }
    }
    EXPECT_EQ(fs::read_symlink(app / "lib/plugins-link"), "plugins");
    EXPECT_EQ(fs::status(app / "lib/plugins").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(app / "prog").permissions(), fs::status(source / "prog").permissions());
    // The copy takes the mode of the file the link named, libx.so.1, which was created as 0600.
    EXPECT_EQ(fs::status(app / "absolute-in.so").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Loading through the program's own loader: a left-out module is reported missing at its place
// in the copy, and the modules that load find their libraries ($ORIGIN/Bibliotecas) in the copy.
TEST_F(ScratchAppDir, ModulesLoadedFromTheCopyUseTheCopysLibraries)
{
    TApp app({TApp::LeaveOut("ZOR_Detector.so")});
    TZORModules modules;
    // One missing module makes the whole result false, yet the others stay loaded; the exact
    // summary below shows that nothing else failed.
    EXPECT_FALSE(modules.LoadAll(app.Dir()));
    EXPECT_EQ(modules.GetErrorSummary(),
              "ZOR_Detector.so: módulo ausente (" + (app / "ZOR_Detector.so").string() + ").");
    ASSERT_NE(modules.FHSystem.Handle(), nullptr) << "the system module needs a library from Bibliotecas";
    EXPECT_TRUE(modules.CanUseSystemModule());

    // Without this flag the loop would also pass if the library had never been loaded.
    bool windowsLibrary = false;
    for (const fs::path& name : LoadedObjects()) {
        SCOPED_TRACE(name.string());
        EXPECT_FALSE(IsBelow(name, TApp::BuiltAppDir())) << "loaded from the build tree";
        if (name.filename() == "libzorwindows.so") {
            windowsLibrary = true;
            EXPECT_TRUE(IsBelow(name, app / "Bibliotecas"));
        }
    }
    EXPECT_TRUE(windowsLibrary);
    // Unloading comes last because the loop above has to see the libraries while they are still
    // mapped.
    modules.UnloadAll();
}

} // namespace
