// Run-time binding of the layer: exact messages, trailing delimiter, missing entry point,
// missing plug-in, and that a failed load leaves nothing loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "uBassDynamic.h"
#include "uZORModuleClient.h"

namespace fs = std::filesystem;

namespace {

// Holds no trailing slash; the tests add one where they want to cover that form of the folder too.
const std::string Real = std::string(ZOR_TEST_APPDIR) + "/Bibliotecas";

// A scratch folder holding copies of the named files from Source (file name -> source path).
struct TScratch {
    fs::path Dir;
    TScratch()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char T[] = "/tmp/zor-binding-XXXXXX";
        Dir = mkdtemp(T);
    }
    ~TScratch() { fs::remove_all(Dir); }
    void Copy(const fs::path& From, const std::string& Name) { fs::copy_file(From, Dir / Name); }
    std::string Str() const { return Dir.string(); }
};

// The module handle and three entries stand for the whole table.
bool IsCleared(const TBassCoreApi& A)
{
    return !A.Module && !A.BASS_GetVersion && !A.BASS_RecordStart && !A.BASS_ChannelGetData;
}

// This table holds two libraries, so both module handles have to be null.
bool IsCleared(const TBassEncApi& A)
{
    return !A.EncModule && !A.Mp3Module && !A.BASS_Encode_Stop && !A.BASS_Encode_MP3_Start;
}

}  // namespace

TEST(Binding, MissingCoreNamesTheFullPathWithOrWithoutTrailingSlash)
{
    TScratch Empty;
    // Both spellings of the folder must give the same message, with a single slash before the file
    // name.
    for (const std::string& Folder : {Empty.Str(), Empty.Str() + "/"}) {
        TBassCoreApi Api;
        Api.Module = reinterpret_cast<void*>(1);  // must be cleared, not left
        std::string Error = "old";
        EXPECT_FALSE(LoadCore(Folder, Api, Error));
        EXPECT_EQ(Error, "Arquivo não encontrado: " + Empty.Str() + "/libbass.so");
        EXPECT_TRUE(IsCleared(Api));
    }
    TBassCoreApi Api;
    std::string Error;
    // Goes through the overload that takes a UTF-16 folder; the message still comes back as UTF-8.
    EXPECT_FALSE(LoadCore(std::u16string(u"/nao/existe"), Api, Error));
    EXPECT_EQ(Error, "Arquivo não encontrado: /nao/existe/libbass.so");

    // A folder in the library's place is no library file.
    fs::create_directory(Empty.Dir / "libbass.so");
    EXPECT_FALSE(LoadCore(Empty.Str(), Api, Error));
    EXPECT_EQ(Error, "Arquivo não encontrado: " + Empty.Str() + "/libbass.so");
}

TEST(Binding, RealLibrariesFillEveryEntryAndUnloadClears)
{
    TBassCoreApi Core;
    TBassEncApi Enc;
    std::string Error = "old";
    // The core is loaded with a trailing slash and the encoders without, so success is covered for
    // both forms. The old text in Error must be emptied by a load that succeeds.
    ASSERT_TRUE(LoadCore(Real + "/", Core, Error)) << Error;
    EXPECT_EQ(Error, "");
    // Every field after Module is a resolved function.
    const void* const* Entries = reinterpret_cast<const void* const*>(&Core);
    // The table is read as an array of pointers, which works only while its fields are all
    // pointer-sized. A newly added entry is then checked without a change here. Entry 0 is Module.
    for (size_t i = 0; i < sizeof(TBassCoreApi) / sizeof(void*); ++i)
        EXPECT_NE(Entries[i], nullptr) << "entry " << i;
    EXPECT_EQ(Core.BASS_GetVersion(), ZOR_BASS_VERSION);
    ASSERT_TRUE(LoadEncoders(Real, Enc, Error)) << Error;
    const void* const* EncEntries = reinterpret_cast<const void* const*>(&Enc);
    for (size_t i = 0; i < sizeof(TBassEncApi) / sizeof(void*); ++i)
        EXPECT_NE(EncEntries[i], nullptr) << "entry " << i;
    // Unloading runs in the reverse order of loading: the add-ons go before the core.
    UnloadEncoders(Enc);
    UnloadCore(Core);
    EXPECT_TRUE(IsCleared(Core));
    EXPECT_TRUE(IsCleared(Enc));
    // Cleared tables do not prove a release, so the process itself is asked whether the libraries
    // are still loaded.
    EXPECT_FALSE(ZORIsLibraryLoaded(Real + "/libbassenc_mp3.so"));
    EXPECT_FALSE(ZORIsLibraryLoaded(Real + "/libbass.so"));
}

TEST(Binding, CoreLackingAnEntryPointIsReleased)
{
    TScratch Dir;
    Dir.Copy(ZOR_FAKE_CORE, "libbass.so");
    TBassCoreApi Api;
    std::string Error;
    // This library opens but lacks a function, so the load fails after the module is already in
    // the process. The loader has to undo that step itself, since the caller gets back a cleared
    // table and has nothing left to unload.
    EXPECT_FALSE(LoadCore(Dir.Str(), Api, Error));
    EXPECT_EQ(Error, "Função \"BASS_RecordGetInput\" não encontrada na biblioteca BASS.");
    EXPECT_TRUE(IsCleared(Api));
    EXPECT_FALSE(ZORIsLibraryLoaded(Dir.Str() + "/libbass.so"));
}

TEST(Binding, FileThatIsNoLibraryFailsToLoad)
{
    TScratch Dir;
    std::ofstream(Dir.Dir / "libbass.so") << "not a library";
    TBassCoreApi Api;
    std::string Error;
    EXPECT_FALSE(LoadCore(Dir.Str(), Api, Error));
    // The error number is left open: only the text before it and the closing bracket are compared.
    const std::string Prefix = "Falha ao carregar " + Dir.Str() + "/libbass.so (erro Windows ";
    EXPECT_EQ(Error.substr(0, Prefix.size()), Prefix) << Error;
    EXPECT_EQ(Error.substr(Error.size() - 2), ").");
    EXPECT_TRUE(IsCleared(Api));
}

TEST(Binding, EncodersWithoutTheMp3PlugInLoadNothingAndTheCoreIsReleased)
{
    TScratch Dir;
    // The core and the encoder add-on are present and only the MP3 plug-in is left out, so the
    // encoder load fails on its second library.
    Dir.Copy(Real + "/libbass.so", "libbass.so");
    Dir.Copy(Real + "/libbassenc.so", "libbassenc.so");
    // The recorder's sequence: core, then encoders; on failure the core goes again.
    TBassCoreApi Core;
    TBassEncApi Enc;
    std::string Error;
    ASSERT_TRUE(LoadCore(Dir.Str(), Core, Error)) << Error;
    EXPECT_FALSE(LoadEncoders(Dir.Str() + "/", Enc, Error));
    EXPECT_EQ(Error, "Arquivo não encontrado: " + Dir.Str() + "/libbassenc_mp3.so");
    EXPECT_TRUE(IsCleared(Enc));
    // The add-on was there to be loaded, so this shows that the failure left no half-loaded pair
    // behind.
    EXPECT_FALSE(ZORIsLibraryLoaded(Dir.Str() + "/libbassenc.so"));
    UnloadCore(Core);
    EXPECT_FALSE(ZORIsLibraryLoaded(Dir.Str() + "/libbass.so"));

    // Missing add-on: found before the plug-in is even looked at.
    TScratch Only;
    Only.Copy(Real + "/libbassenc_mp3.so", "libbassenc_mp3.so");
    EXPECT_FALSE(LoadEncoders(Only.Str(), Enc, Error));
    EXPECT_EQ(Error, "Arquivo não encontrado: " + Only.Str() + "/libbassenc.so");
}
