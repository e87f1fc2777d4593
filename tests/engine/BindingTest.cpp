// Run-time binding of the layer: exact messages, trailing delimiter, missing entry point,
// missing plug-in, and that a failed load leaves nothing loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "uBassDynamic.h"
#include "uScratchFolder.h"
#include "uZORModuleClient.h"

namespace fs = std::filesystem;

namespace {

// Loads the BASS core and its encoder libraries from folders that are empty, incomplete, broken or
// real, and checks the result, the error text and what stays loaded. A folder goes into LoadCore
// or LoadEncoders, and the test then reads the filled or emptied function table and the message.
// ZORIsLibraryLoaded tells whether a library is still in the process, which a cleared table alone
// would not show. Where both are loaded, the core comes first and goes last.
const std::string Real = std::string(ZOR_TEST_APPDIR) + "/Bibliotecas";

// Samples the module pointer and three functions, not the whole table.
bool IsCleared(const TBassCoreApi& A)
{
    return !A.Module && !A.BASS_GetVersion && !A.BASS_RecordStart && !A.BASS_ChannelGetData;
}

// Two modules belong to this table, the add-on and the MP3 plug-in, so both pointers must be null.
bool IsCleared(const TBassEncApi& A)
{
    return !A.EncModule && !A.Mp3Module && !A.BASS_Encode_Stop && !A.BASS_Encode_MP3_Start;
}

}  // namespace

TEST(Binding, MissingCoreNamesTheFullPathWithOrWithoutTrailingSlash)
{
    TZORScratchFolder Empty;
    // Both spellings must give the same message with a single slash before the file name.
    for (const std::string& Folder : {Empty.Path(), Empty.Path() + "/"}) {
        TBassCoreApi Api;
        Api.Module = reinterpret_cast<void*>(1);  // must be cleared, not left
        // Old text shows that the message is replaced, not appended to.
        std::string Error = "old";
        EXPECT_FALSE(LoadCore(Folder, Api, Error));
        EXPECT_EQ(Error, "Arquivo não encontrado: " + Empty.Path() + "/libbass.so");
        EXPECT_TRUE(IsCleared(Api));
    }
    TBassCoreApi Api;
    std::string Error;
    EXPECT_FALSE(LoadCore(std::u16string(u"/nao/existe"), Api, Error));
    EXPECT_EQ(Error, "Arquivo não encontrado: /nao/existe/libbass.so");

    // A folder in the library's place is no library file.
    fs::create_directory(Empty.Dir() / "libbass.so");
    // A check for mere existence would let the directory through to the loader and end in another
    // message.
    EXPECT_FALSE(LoadCore(Empty.Path(), Api, Error));
    EXPECT_EQ(Error, "Arquivo não encontrado: " + Empty.Path() + "/libbass.so");
}

TEST(Binding, RealLibrariesFillEveryEntryAndUnloadClears)
{
    TBassCoreApi Core;
    TBassEncApi Enc;
    std::string Error = "old";
    ASSERT_TRUE(LoadCore(Real + "/", Core, Error)) << Error;
    EXPECT_EQ(Error, "");
    // Every field after Module is a resolved function.
    const void* const* Entries = reinterpret_cast<const void* const*>(&Core);
    // Reads the table as an array of pointers, which holds while the struct has nothing but
    // pointer-sized entries; a new function is then covered without a change here.
    for (size_t i = 0; i < sizeof(TBassCoreApi) / sizeof(void*); ++i)
        EXPECT_NE(Entries[i], nullptr) << "entry " << i;
    EXPECT_EQ(Core.BASS_GetVersion(), ZOR_BASS_VERSION);
    ASSERT_TRUE(LoadEncoders(Real, Enc, Error)) << Error;
    const void* const* EncEntries = reinterpret_cast<const void* const*>(&Enc);
    for (size_t i = 0; i < sizeof(TBassEncApi) / sizeof(void*); ++i)
        EXPECT_NE(EncEntries[i], nullptr) << "entry " << i;
    // The encoder libraries build on the core, so they are unloaded before it.
    UnloadEncoders(Enc);
    UnloadCore(Core);
    EXPECT_TRUE(IsCleared(Core));
    EXPECT_TRUE(IsCleared(Enc));
    EXPECT_FALSE(ZORIsLibraryLoaded(Real + "/libbassenc_mp3.so"));
    EXPECT_FALSE(ZORIsLibraryLoaded(Real + "/libbass.so"));
}

TEST(Binding, CoreLackingAnEntryPointIsReleased)
{
    TZORScratchFolder Dir;
    fs::copy_file(ZOR_FAKE_CORE, Dir.Dir() / "libbass.so");
    TBassCoreApi Api;
    std::string Error;
    EXPECT_FALSE(LoadCore(Dir.Path(), Api, Error));
    EXPECT_EQ(Error, "Função \"BASS_RecordGetInput\" não encontrada na biblioteca BASS.");
    EXPECT_TRUE(IsCleared(Api));
    // The file did load before the lookup failed, so it has to be closed again.
    EXPECT_FALSE(ZORIsLibraryLoaded(Dir.Path() + "/libbass.so"));
}

TEST(Binding, FileThatIsNoLibraryFailsToLoad)
{
    TZORScratchFolder Dir;
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // LoadCore opens it.
    std::ofstream(Dir.Dir() / "libbass.so") << "not a library";
    TBassCoreApi Api;
    std::string Error;
    EXPECT_FALSE(LoadCore(Dir.Path(), Api, Error));
    const std::string Prefix = "Falha ao carregar " + Dir.Path() + "/libbass.so (erro ";
    // The error detail between prefix and ending is left open; only the fixed parts are compared.
    EXPECT_EQ(Error.substr(0, Prefix.size()), Prefix) << Error;
    EXPECT_EQ(Error.substr(Error.size() - 2), ").");
    EXPECT_TRUE(IsCleared(Api));
}

TEST(Binding, EncodersWithoutTheMp3PlugInLoadNothingAndTheCoreIsReleased)
{
    TZORScratchFolder Dir;
    // Copies have paths of their own, so the checks below ask about these files and not about the
    // ones in Real.
    fs::copy_file(Real + "/libbass.so", Dir.Dir() / "libbass.so");
    fs::copy_file(Real + "/libbassenc.so", Dir.Dir() / "libbassenc.so");
    // The recorder's sequence: core, then encoders; on failure the core goes again.
    TBassCoreApi Core;
    TBassEncApi Enc;
    std::string Error;
    ASSERT_TRUE(LoadCore(Dir.Path(), Core, Error)) << Error;
    EXPECT_FALSE(LoadEncoders(Dir.Path() + "/", Enc, Error));
    EXPECT_EQ(Error, "Arquivo não encontrado: " + Dir.Path() + "/libbassenc_mp3.so");
    EXPECT_TRUE(IsCleared(Enc));
    // The add-on was present, yet it must not stay loaded without its plug-in.
    EXPECT_FALSE(ZORIsLibraryLoaded(Dir.Path() + "/libbassenc.so"));
    UnloadCore(Core);
    EXPECT_FALSE(ZORIsLibraryLoaded(Dir.Path() + "/libbass.so"));

    // Missing add-on: found before the plug-in is even looked at.
    TZORScratchFolder Only;
    fs::copy_file(Real + "/libbassenc_mp3.so", Only.Dir() / "libbassenc_mp3.so");
    EXPECT_FALSE(LoadEncoders(Only.Path(), Enc, Error));
    EXPECT_EQ(Error, "Arquivo não encontrado: " + Only.Path() + "/libbassenc.so");
}
