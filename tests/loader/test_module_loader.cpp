// Module loader against stand-in libraries: identity checks, binding, messages, unload order,
// and the library handle and binder it loads through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

#include "uModuleLoader.h"
#include "uZORModuleClient.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::pair<std::string, std::string>> kGoodSet = {
    {"ZOR_History.so", "fake_history.so"},   {"ZOR_System.so", "fake_system.so"},
    {"ZOR_Detector.so", "fake_detector.so"}, {"ZOR_Audio.so", "fake_audio.so"},
    {"ZOR_Recorder.so", "fake_recorder.so"}, {"ZOR_Update.so", "fake_update.so"},
};

class ModuleLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/zor-loader-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        logFile = dir / "calls.log";
        // The libraries are loaded into this same process, so they see the variable through
        // getenv.
        setenv("ZOR_FAKE_LOG", logFile.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZOR_FAKE_LOG");
        fs::remove_all(dir);
    }

    // Fills the scratch program folder with the good set, with `overrides` replacing
    // (or, with an empty source, removing) some of the files.
    void Populate(const std::vector<std::pair<std::string, std::string>>& overrides = {})
    {
        for (const auto& [target, source] : kGoodSet) {
            // If a target is listed twice, the later override wins. An override whose target is
            // not in the good set is ignored, so Populate cannot add the loudness library.
            std::string chosen = source;
            for (const auto& [t, s] : overrides)
                if (t == target)
                    chosen = s;
            // copy_file throws when the target exists, so Populate needs a folder without these
            // files. Tests that loop over cases recreate the folder before each call.
            if (!chosen.empty())
                fs::copy_file(fs::path(ZOR_FAKE_POOL) / chosen, dir / target);
        }
    }

    // A log that was never created gives an empty list, since the first read fails at once; no
    // shutdown call and no log look the same here.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> lines;
        std::ifstream in(logFile);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path dir;
    // Lies inside dir, so wiping the folder between cases also drops the calls recorded so far.
    fs::path logFile;
};

TEST_F(ModuleLoaderTest, CompleteFolderLoadsVerifiesAndBindsEverything)
{
    Populate();
    TZORModules modules;
    // Passed with a trailing slash here and without one in the other tests, so both forms have to
    // work.
    EXPECT_TRUE(modules.LoadAll(dir.string() + "/"));
    EXPECT_TRUE(modules.LoadedOk());
    EXPECT_EQ(modules.GetErrorSummary(), "");
    EXPECT_TRUE(modules.CanUseSystemModule());
    EXPECT_TRUE(modules.CanUseHistoryModule());
    // One pointer from each of the four required modules that the two CanUse checks above do not
    // cover.
    EXPECT_NE(modules.UpdGetLastError, nullptr);
    EXPECT_NE(modules.RecPushPcm, nullptr);
    EXPECT_NE(modules.DetProcessPcm, nullptr);
    EXPECT_NE(modules.AudioGetState, nullptr);
}

TEST_F(ModuleLoaderTest, MissingDetectorIsOneLineAndTheOthersStillBind)
{
    Populate({{"ZOR_Detector.so", ""}});
    TZORModules modules;
    EXPECT_FALSE(modules.LoadAll(dir.string()));
    // The whole summary is compared, so a second line or a trailing line break would fail too.
    EXPECT_EQ(modules.GetErrorSummary(),
              "ZOR_Detector.so: módulo ausente (" + (dir / "ZOR_Detector.so").string() + ").");
    EXPECT_EQ(modules.FHDetector.Handle(), nullptr);
    EXPECT_EQ(modules.DetConfigure, nullptr);
    // One failed module must not stop the loop: the remaining five are still loaded and bound.
    EXPECT_NE(modules.HistInit, nullptr);
    EXPECT_NE(modules.SysGetLastError, nullptr);
    EXPECT_NE(modules.AudioGetLastError, nullptr);
    EXPECT_NE(modules.RecGetLastError, nullptr);
    EXPECT_NE(modules.UpdGetLastError, nullptr);
}

// Presence is judged by what the path leads to. A folder or a link to nothing gives the same line
// as no file at all, while a link to a real library loads normally.
TEST_F(ModuleLoaderTest, FolderOrDanglingLinkCountsAsMissingAndLinksAreFollowed)
{
    const std::string missing =
        "ZOR_Detector.so: módulo ausente (" + (dir / "ZOR_Detector.so").string() + ").";
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*make)(const fs::path&);
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, missing},
        {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere.so", p); }, missing},
        {"link to the library",
         [](const fs::path& p) {
             fs::create_symlink(fs::path(ZOR_FAKE_POOL) / "fake_detector.so", p);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The modules object of the previous round has already gone out of scope, so its libraries
        // are unloaded before their files are deleted.
        fs::remove_all(dir);
        fs::create_directories(dir);
        Populate({{"ZOR_Detector.so", ""}});
        c.make(dir / "ZOR_Detector.so");
        TZORModules modules;
        // An empty expected line doubles as the flag for success, so the third case must load and
        // the first two must not.
        EXPECT_EQ(modules.LoadAll(dir.string()), c.expected.empty());
        EXPECT_EQ(modules.GetErrorSummary(), c.expected);
    }
}

struct DefectCase {
    std::string target;
    std::string source;
    std::string expectedLine;
};

// The checks run in a fixed order (information export, its return value, identifier, interface
// version) and stop at the first failure. Each case breaks one of the first three.
TEST_F(ModuleLoaderTest, EachDefectReportsOnlyItsFirstProblemAndBindsNothing)
{
    const std::vector<DefectCase> cases = {
        {"ZOR_System.so", "fake_no_info.so",
         "ZOR_System.so: assinatura ZOR_GetModuleInfo ausente (DLL incompatível)."},
        {"ZOR_System.so", "fake_info_false.so",
         "ZOR_System.so: informações de versão do módulo inválidas."},
        // Wrong identifier and wrong interface version: only the identifier is reported.
        {"ZOR_System.so", "fake_id2_abi2.so",
         "ZOR_System.so: identificador de módulo inesperado (2)."},
    };
    for (const DefectCase& c : cases) {
        SCOPED_TRACE(c.source);
        fs::remove_all(dir);
        fs::create_directories(dir);
        Populate({{c.target, c.source}});
        TZORModules modules;
        EXPECT_FALSE(modules.LoadAll(dir.string()));
        EXPECT_EQ(modules.GetErrorSummary(), c.expectedLine);
        EXPECT_NE(modules.FHSystem.Handle(), nullptr) << "a library that loaded keeps its handle";
        // Binding waits until the identity is accepted. These libraries do export the system
        // functions, so null pointers show that the loader held back, not that a lookup failed.
        EXPECT_EQ(modules.SysAcquireSingleInstance, nullptr);
        EXPECT_EQ(modules.SysGetLastError, nullptr);
        EXPECT_FALSE(modules.CanUseSystemModule());
        EXPECT_TRUE(modules.CanUseHistoryModule());
    }
}

TEST_F(ModuleLoaderTest, InterfaceVersionLinePrintsBothNumbersInHex)
{
    Populate({{"ZOR_Audio.so", "fake_audio_abi2.so"}});
    TZORModules modules;
    EXPECT_FALSE(modules.LoadAll(dir.string()));
    // The first number is what the library reports, the second what the executable was built for.
    // Here the identifier is right, so the version check is reached.
    EXPECT_EQ(modules.GetErrorSummary(),
              "ZOR_Audio.so: versão de interface (ABI $20000) incompatível com o executável "
              "($10000).");
    EXPECT_EQ(modules.AudioInitialize, nullptr);
}

TEST_F(ModuleLoaderTest, FileThatIsNotALibraryGivesTheLoadFailureLine)
{
    Populate({{"ZOR_Update.so", ""}});
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // LoadAll opens the file.
    std::ofstream(dir / "ZOR_Update.so") << "not an ELF file";
    TZORModules modules;
    EXPECT_FALSE(modules.LoadAll(dir.string()));
    const std::string summary = modules.GetErrorSummary();
    // The error number and the text after it come from the system and can vary, so only the fixed
    // start and the closing characters are compared.
    EXPECT_EQ(summary.rfind("ZOR_Update.so: falha ao carregar biblioteca (erro ", 0), 0u)
        << summary;
    EXPECT_EQ(summary.substr(summary.size() - 2), ").");
    EXPECT_EQ(modules.FHUpdate.Handle(), nullptr);
}

TEST_F(ModuleLoaderTest, SeveralFailuresAreLinesInLoadOrder)
{
    Populate({{"ZOR_History.so", ""}, {"ZOR_Update.so", "fake_no_info.so"}});
    TZORModules modules;
    EXPECT_FALSE(modules.LoadAll(dir.string()));
    // Lines are joined by CR LF with none after the last. History comes before Update because it
    // is loaded first.
    EXPECT_EQ(modules.GetErrorSummary(),
              "ZOR_History.so: módulo ausente (" + (dir / "ZOR_History.so").string() +
                  ").\r\nZOR_Update.so: assinatura ZOR_GetModuleInfo ausente (DLL incompatível).");
    EXPECT_FALSE(modules.CanUseHistoryModule());
}

// Binding stops at the first missing function but keeps what it has bound. The last-error function
// has to come after the other three in binding order; were it bound earlier, they would stay null
// and logging would be lost along with it.
TEST_F(ModuleLoaderTest, HistoryWithoutLastErrorExportIsStillUsableForLogging)
{
    Populate({{"ZOR_History.so", "fake_history_no_lasterror.so"}});
    TZORModules modules;
    // LoadAll reports failure although the module can be used: success means complete, while
    // CanUseHistoryModule asks for less.
    EXPECT_FALSE(modules.LoadAll(dir.string()));
    EXPECT_NE(modules.HistInit, nullptr);
    EXPECT_NE(modules.HistLog, nullptr);
    EXPECT_NE(modules.HistShutdown, nullptr);
    EXPECT_EQ(modules.HistGetLastError, nullptr);
    EXPECT_TRUE(modules.CanUseHistoryModule());
    EXPECT_EQ(modules.GetErrorSummary(),
              "ZOR_History.so: função obrigatória \"ZORHist_GetLastError\" ausente ou "
              "incompatível.");
}

TEST_F(ModuleLoaderTest, UnloadRunsShutdownsInFixedOrderOnceEvenWithoutInitialise)
{
    Populate();
    {
        TZORModules modules;
        ASSERT_TRUE(modules.LoadAll(dir.string()));
        modules.UnloadAll();
        // Recorder and audio go first, the system module gives up its tray icon and then the
        // instance lock, and history closes last. The detector and update modules get no call.
        const std::vector<std::string> expected = {
            "ZORRec_Shutdown",   "ZORAudio_Shutdown",           "ZORSys_RemoveTray",
            "ZORSys_ReleaseSingleInstance", "ZORHist_Shutdown"};
        EXPECT_EQ(Calls(), expected);
        EXPECT_FALSE(modules.LoadedOk());
        EXPECT_EQ(modules.FHHistory.Handle(), nullptr);
        EXPECT_EQ(modules.FHRecorder.Handle(), nullptr);

        // Were a handle or function pointer left over from the first run, this would append more
        // lines to the log.
        modules.UnloadAll();
        EXPECT_EQ(Calls(), expected) << "a second UnloadAll does nothing";
    }
    EXPECT_EQ(Calls().size(), 5u) << "the destructor found nothing left to unload";
}

TEST_F(ModuleLoaderTest, DestructorUnloadsAndUnverifiedModulesGetNoShutdownCall)
{
    // The copied audio library exports ZORRec_Shutdown as well, so the absence of that name below
    // proves that the loader withheld the call from a module that failed its identity check.
    Populate({{"ZOR_Recorder.so", "fake_audio.so"}});  // loads, wrong identifier
    {
        TZORModules modules;
        EXPECT_FALSE(modules.LoadAll(dir.string()));
        EXPECT_EQ(modules.GetErrorSummary(),
                  "ZOR_Recorder.so: identificador de módulo inesperado (1).");
    }
    // The log is read after the block has closed, because here the destructor does the unloading.
    // The one ZORAudio_Shutdown comes from the real audio slot.
    const std::vector<std::string> expected = {"ZORAudio_Shutdown", "ZORSys_RemoveTray",
                                               "ZORSys_ReleaseSingleInstance",
                                               "ZORHist_Shutdown"};
    EXPECT_EQ(Calls(), expected);
}

// Whatever is wrong with this library, LoadAll still succeeds and the general summary stays empty;
// the reason goes to LoudnessLoadError alone.
TEST_F(ModuleLoaderTest, TheLoudnessModuleIsOptionalAndReportedInALineOfItsOwn)
{
    const fs::path loudness = dir / "ZOR_Loudness.so";
    const struct {
        const char* What;
        std::string Source; // "" = none, "-" = a file that is not a library
        std::string Line;   // its line, "" when usable
    } cases[] = {
        {"absent", "", "ZOR_Loudness.so: módulo ausente (" + loudness.string() + ")."},
        {"present", "fake_loudness.so", ""},
        {"another module's library", "fake_detector.so",
         "ZOR_Loudness.so: identificador de módulo inesperado (3)."},
        {"not a library", "-", "ZOR_Loudness.so: falha ao carregar biblioteca (erro "},
    };
    // Filled once for all cases, as only the loudness file changes between them.
    Populate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Does nothing in the first round, when the file does not exist yet; remove reports that
        // by its return value and does not throw.
        fs::remove(loudness);
        if (c.Source == "-")
            std::ofstream(loudness) << "not an ELF file";
        else if (!c.Source.empty())
            fs::copy_file(fs::path(ZOR_FAKE_POOL) / c.Source, loudness);
        TZORModules modules;
        // The six decide whether the program records; the seventh never does.
        EXPECT_TRUE(modules.LoadAll(dir.string()));
        EXPECT_EQ(modules.GetErrorSummary(), "");
        EXPECT_EQ(modules.CanUseLoudnessModule(), c.Line.empty());
        EXPECT_EQ(modules.LoudPushPcm != nullptr, c.Line.empty());
        EXPECT_EQ(modules.LoudShutdown != nullptr, c.Line.empty());
        // Compared as a prefix, since a refused load continues with system text. For the usable
        // case this compares two empty strings and proves nothing, so the next check is needed.
        EXPECT_EQ(modules.LoudnessLoadError().substr(0, c.Line.size()), c.Line);
        EXPECT_EQ(modules.LoudnessLoadError().empty(), c.Line.empty()) << modules.LoudnessLoadError();
        // A refused dlopen adds its own text, which names a system library that is missing.
        if (c.Source == "-") {
            const std::string& e = modules.LoudnessLoadError();
            // In a 60-character message ending in ")." the match is at 58, which is not below 57,
            // so the check fails. It passes when more text follows the closing characters.
            EXPECT_LT(e.find(")."), e.size() - 3) << e;
        }
    }

    // Shut down after the two that call into it, before the rest.
    std::ofstream(logFile, std::ios::trunc).close();
    // The last case left a text file under this name, and copy_file would refuse to overwrite it.
    // The log was emptied just before because each round's destructor had added its own shutdown
    // lines.
    fs::remove(loudness);
    fs::copy_file(fs::path(ZOR_FAKE_POOL) / "fake_loudness.so", loudness);
    {
        TZORModules modules;
        ASSERT_TRUE(modules.LoadAll(dir.string()));
    }
    const std::vector<std::string> expected = {"ZORRec_Shutdown",
                                               "ZORAudio_Shutdown",
                                               "ZORLoud_Shutdown",
                                               "ZORSys_RemoveTray",
                                               "ZORSys_ReleaseSingleInstance",
                                               "ZORHist_Shutdown"};
    EXPECT_EQ(Calls(), expected);
}

TEST_F(ModuleLoaderTest, LoadAllAgainStartsFromAnEmptyErrorList)
{
    Populate({{"ZOR_Detector.so", ""}});
    TZORModules modules;
    EXPECT_FALSE(modules.LoadAll(dir.string()));
    fs::copy_file(fs::path(ZOR_FAKE_POOL) / "fake_detector.so", dir / "ZOR_Detector.so");
    // Called on the same object, without UnloadAll in between: the detector line from the first
    // attempt must be gone, and the modules that were already loaded must load again without
    // complaint.
    EXPECT_TRUE(modules.LoadAll(dir.string()));
    EXPECT_EQ(modules.GetErrorSummary(), "");
}

// The owning library handle and the binder under the loader: who closes what (moves,
// Release, Adopt, a second Open), what a refused dlopen reports, path joining, and that
// binding stops at the first missing entry. The good set gives two distinct libraries.
class LibraryHandleTest : public ModuleLoaderTest {
protected:
    void SetUp() override
    {
        ModuleLoaderTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only. Going on with an
        // empty dir would make Populate copy the libraries into the current directory.
        if (HasFatalFailure())
            return;
        Populate();
        a = (dir / "ZOR_Detector.so").string();
        b = (dir / "ZOR_Audio.so").string();
    }
    // Full paths of the detector and audio copies. They differ per test because the folder does,
    // so a library left loaded by one test cannot satisfy another's check.
    std::string a, b;
};

// Follows two libraries through moves, a second Open, Release and Adopt. After each step
// ZORIsLibraryLoaded asks by path whether the library is still in the process, which shows a
// handle closed too early as well as one never closed.
TEST_F(LibraryHandleTest, TheLastOwnerClosesMovesAndReleaseHandOwnershipOn)
{
    {
        TZORLibrary first;
        ASSERT_EQ(first.Open(a), TZORLibraryOpen::Opened);
        EXPECT_TRUE(ZORIsLibraryLoaded(a));
        TZORLibrary second(std::move(first));
        EXPECT_FALSE(first.IsLoaded());
        // Had the move left the handle in first, this assignment would close the library that
        // second now owns, and the next check would fail.
        first = TZORLibrary(); // the moved-from object closes nothing
        EXPECT_TRUE(ZORIsLibraryLoaded(a));

        TZORLibrary third;
        ASSERT_EQ(third.Open(b), TZORLibraryOpen::Opened);
        // Move assignment has to close the held library b before taking over a; skipping that
        // would leave b loaded with no owner.
        third = std::move(second); // what third held goes
        EXPECT_FALSE(ZORIsLibraryLoaded(b));
        EXPECT_TRUE(ZORIsLibraryLoaded(a));

        ASSERT_EQ(third.Open(b), TZORLibraryOpen::Opened); // a second Open closes the first
        EXPECT_FALSE(ZORIsLibraryLoaded(a));
        EXPECT_TRUE(ZORIsLibraryLoaded(b));
    }
    EXPECT_FALSE(ZORIsLibraryLoaded(b));

    void* released = nullptr;
    {
        TZORLibrary held;
        ASSERT_EQ(held.Open(a), TZORLibraryOpen::Opened);
        // After Release the destructor has nothing to close, so the raw pointer is the sole way
        // left to unload the library.
        released = held.Release();
        EXPECT_NE(released, nullptr);
        EXPECT_EQ(held.Symbol("ZORDet_Reset"), nullptr) << "nothing held after Release";
    }
    EXPECT_TRUE(ZORIsLibraryLoaded(a)) << "a released handle stays open";
    // Adopt takes ownership back, and Close drops the last reference. Without this the library
    // would stay in the test program until it ends.
    TZORLibrary::Adopt(released).Close();
    EXPECT_FALSE(ZORIsLibraryLoaded(a));
}

TEST_F(LibraryHandleTest, RefusedOpenKeepsTheLoadersReasonAndHoldsNothing)
{
    std::ofstream(dir / "text.so") << "not an ELF file";
    TZORLibrary library;
    ASSERT_EQ(library.Open(a), TZORLibraryOpen::Opened);
    EXPECT_EQ(library.Open((dir / "text.so").string()), TZORLibraryOpen::Failed);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_FALSE(ZORIsLibraryLoaded(a)) << "the earlier library was closed first";
    // The reason is the loader's own text, which names the file it refused.
    EXPECT_NE(library.LoadError().find("text.so"), std::string::npos) << library.LoadError();

    fs::create_directory(dir / "folder.so");
    // The same object has just failed on another file, so the empty text and zero errno below also
    // show that Open clears what the earlier attempt left.
    EXPECT_EQ(library.Open((dir / "folder.so").string()), TZORLibraryOpen::Missing);
    EXPECT_EQ(library.LoadError(), "") << "a missing file is never handed to dlopen";
    EXPECT_EQ(library.LoadErrno(), 0);
}

TEST(LibraryPath, JoinsWithExactlyOneSlash)
{
    // An empty folder gives "/x.so", a path at the root and not in the current directory; a
    // relative folder stays relative.
    const std::pair<const char*, const char*> cases[] = {
        {"/app", "/app/x.so"}, {"/app/", "/app/x.so"}, {"", "/x.so"}, {"rel", "rel/x.so"}};
    for (const auto& [folder, expected] : cases)
        EXPECT_EQ(ZORJoinPath(folder, "x.so"), expected) << folder;
}

TEST_F(LibraryHandleTest, BindingStopsAtTheFirstMissingEntry)
{
    TZORLibrary library;
    ASSERT_EQ(library.Open(a), TZORLibraryOpen::Opened);
    TZORDetectorExports detector;
    // Null means that every entry was bound; otherwise the result is the name of the first one
    // missing.
    EXPECT_EQ(ZORBindEntries(library, detector), nullptr);
    EXPECT_EQ(detector.DetReset, library.Symbol("ZORDet_Reset"));
    EXPECT_NE(detector.DetGetLastError, nullptr);

    TZORBinder bind(library);
    // decltype uses the declaration for its type alone, so the test need not link the detector
    // function itself.
    decltype(&ZORDet_Reset) reset = nullptr, missing = nullptr, after = nullptr;
    EXPECT_TRUE(bind("ZORDet_Reset", reset));
    EXPECT_FALSE(bind("ZORDet_NoSuchExport", missing));
    // The name exists and was bound two lines up, so the refusal comes from the binder remembering
    // its failure, not from the lookup.
    EXPECT_FALSE(bind("ZORDet_Reset", after)) << "nothing is bound after a missing entry";
    EXPECT_EQ(after, nullptr);
    // The name kept is the one that was not found, not the later one that was refused because of
    // it.
    EXPECT_STREQ(bind.Missing(), "ZORDet_NoSuchExport");
}

namespace {
// Leaves the buffer as it got it, so the empty text expected below requires the reader to clear it
// beforehand.
int32_t WritesNothing(char16_t*, uint32_t) { return 0; }
// Fills every unit it is offered and writes no terminator, the worst case for a reader that looks
// for the end of the text.
int32_t WritesFullBuffer(char16_t* buf, uint32_t max)
{
    for (uint32_t i = 0; i < max; ++i)
        buf[i] = u'x';
    return -1;
}
} // namespace

TEST_F(ModuleLoaderTest, GetLastErrorTextReadsAModulesText)
{
    // A null pointer is what a module that was not bound leaves behind, so it must give a fixed
    // text and not be called.
    EXPECT_EQ(TZORModules::GetLastErrorText(nullptr), "Erro desconhecido.");
    EXPECT_EQ(TZORModules::GetLastErrorText(&WritesNothing), "");
    // The text has to end after 512 characters although the function wrote no terminator, so the
    // reader must bound the length itself. The -1 result does not show in the text.
    EXPECT_EQ(TZORModules::GetLastErrorText(&WritesFullBuffer), std::string(512, 'x'));

    Populate();
    TZORModules modules;
    ASSERT_TRUE(modules.LoadAll(dir.string()));
    EXPECT_EQ(TZORModules::GetLastErrorText(modules.HistGetLastError), "falha do histórico");
}

} // namespace

namespace {

TEST(ModuleLoaderProgramFolder, TheBuiltProgramFolderLoadsAllSixAndUnloadsWithoutInitialise)
{
    TZORModules modules;
    EXPECT_TRUE(modules.LoadAll(ZOR_TEST_APPDIR)) << modules.GetErrorSummary();
    EXPECT_EQ(modules.GetErrorSummary(), "");
    EXPECT_TRUE(modules.CanUseLoudnessModule()) << modules.LoudnessLoadError();
    EXPECT_TRUE(modules.CanUseSystemModule());
    EXPECT_TRUE(modules.CanUseHistoryModule());
    // Nothing has been called on the recorder yet, so its last error must read as empty.
    EXPECT_EQ(TZORModules::GetLastErrorText(modules.RecGetLastError), "");
    // Every module must accept its shutdown without a prior initialise.
    modules.UnloadAll();
    // Reaching this line already shows that the shutdown calls returned; the checks then confirm
    // that the loader dropped its state.
    EXPECT_FALSE(modules.LoadedOk());
    EXPECT_EQ(modules.FHHistory.Handle(), nullptr);
}

} // namespace
