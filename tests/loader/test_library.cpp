// The owning library handle and the binder against stand-in libraries: who closes what
// (moves, Release, Adopt, a second Open), what a refused dlopen reports, path joining, and
// that binding stops at the first missing entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <stdlib.h>

#include "uZORLibrary.h"
#include "uZORModuleClient.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch folder with two copies of one library. Their different paths make
// them two separate libraries to the dynamic loader, so closing one can be told apart from closing
// the other.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/zor-library-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Copies under their own paths, so that only this test holds them.
        for (const char* name : {"a.so", "b.so"})
            fs::copy_file(fs::path(ZOR_FAKE_POOL) / "fake_detector.so", dir / name);
        a = (dir / "a.so").string();
        b = (dir / "b.so").string();
    }
    // The handles are locals of the test bodies, so they are destroyed before the folder is
    // removed.
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    std::string a, b;
};

TEST_F(LibraryTest, TheLastOwnerClosesMovesAndReleaseHandOwnershipOn)
{
    {
        TZORLibrary first;
        ASSERT_EQ(first.Open(a), TZORLibraryOpen::Opened);
        EXPECT_TRUE(ZORIsLibraryLoaded(a));
        TZORLibrary second(std::move(first));
        EXPECT_FALSE(first.IsLoaded());
        // Assigning over the emptied handle runs its closing path with nothing held. Library a
        // must survive that, because second owns it now.
        first = TZORLibrary();  // the moved-from object closes nothing
        EXPECT_TRUE(ZORIsLibraryLoaded(a));

        TZORLibrary third;
        ASSERT_EQ(third.Open(b), TZORLibraryOpen::Opened);
        // Move assignment has two effects to check: b, held by the target, is closed, and a
        // changes owner without being closed in between.
        third = std::move(second);  // what third held goes
        EXPECT_FALSE(ZORIsLibraryLoaded(b));
        EXPECT_TRUE(ZORIsLibraryLoaded(a));

        ASSERT_EQ(third.Open(b), TZORLibraryOpen::Opened);  // a second Open closes the first
        EXPECT_FALSE(ZORIsLibraryLoaded(a));
        EXPECT_TRUE(ZORIsLibraryLoaded(b));
    }
    EXPECT_FALSE(ZORIsLibraryLoaded(b));

    // Declared outside the block so that the raw handle outlives the object that opened it.
    void* released = nullptr;
    {
        TZORLibrary held;
        ASSERT_EQ(held.Open(a), TZORLibraryOpen::Opened);
        released = held.Release();
        EXPECT_NE(released, nullptr);
        EXPECT_EQ(held.Symbol("ZORDet_Reset"), nullptr) << "nothing held after Release";
    }
    EXPECT_TRUE(ZORIsLibraryLoaded(a)) << "a released handle stays open";
    // Adopt puts the raw handle back under an owner and Close ends it. Without this step a would
    // stay loaded after the test, since no object holds it any more.
    TZORLibrary::Adopt(released).Close();
    EXPECT_FALSE(ZORIsLibraryLoaded(a));
}

TEST_F(LibraryTest, RefusedOpenKeepsTheLoadersReasonAndHoldsNothing)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before Open reads it.
    std::ofstream(dir / "text.so") << "not an ELF file";
    TZORLibrary library;
    ASSERT_EQ(library.Open(a), TZORLibraryOpen::Opened);
    // The file exists, so the result is Failed and not Missing. The handle held a before the call
    // and must end up empty, not fall back to a.
    EXPECT_EQ(library.Open((dir / "text.so").string()), TZORLibraryOpen::Failed);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_FALSE(ZORIsLibraryLoaded(a)) << "the earlier library was closed first";
    EXPECT_NE(library.LoadError().find("text.so"), std::string::npos) << library.LoadError();

    fs::create_directory(dir / "folder.so");
    // A folder exists under that name but is no file to load, so it counts as Missing. The text
    // and number left by the failed open above must be cleared by this call.
    EXPECT_EQ(library.Open((dir / "folder.so").string()), TZORLibraryOpen::Missing);
    EXPECT_EQ(library.LoadError(), "") << "a missing file is never handed to dlopen";
    EXPECT_EQ(library.LoadErrno(), 0);
}

TEST(LibraryPath, JoinsWithExactlyOneSlash)
{
    // An empty folder still gets the slash and yields "/x.so", a path at the root and not one
    // relative to the current folder. "/app/" shows that a slash already there is not doubled.
    const std::pair<const char*, const char*> cases[] = {
        {"/app", "/app/x.so"}, {"/app/", "/app/x.so"}, {"", "/x.so"}, {"rel", "rel/x.so"}};
    for (const auto& [folder, expected] : cases)
        EXPECT_EQ(ZORJoinPath(folder, "x.so"), expected) << folder;
}

TEST_F(LibraryTest, BindingStopsAtTheFirstMissingEntry)
{
    TZORLibrary library;
    ASSERT_EQ(library.Open(a), TZORLibraryOpen::Opened);
    TZORDetectorExports detector;
    // A null result means that no entry was missing. The comparison below then checks that the
    // slot holds the address found in this very library.
    EXPECT_EQ(ZORBindEntries(library, detector), nullptr);
    EXPECT_EQ(detector.DetReset, library.Symbol("ZORDet_Reset"));
    EXPECT_NE(detector.DetGetLastError, nullptr);

    TZORBinder bind(library);
    // decltype takes the exact function type from the header without calling or linking to the
    // function, so the slots follow the declaration if it changes.
    decltype(&ZORDet_Reset) reset = nullptr, missing = nullptr, after = nullptr;
    EXPECT_TRUE(bind("ZORDet_Reset", reset));
    EXPECT_FALSE(bind("ZORDet_NoSuchExport", missing));
    // The same name was bound two calls earlier, so the symbol exists. The refusal can come just
    // from the miss in between, which the binder remembers along with its name.
    EXPECT_FALSE(bind("ZORDet_Reset", after)) << "nothing is bound after a missing entry";
    EXPECT_EQ(after, nullptr);
    EXPECT_STREQ(bind.Missing(), "ZORDet_NoSuchExport");
}

} // namespace
