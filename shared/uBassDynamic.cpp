// Run-time binding of the audio library layer: loads the three libraries by path and
// resolves their entry points by name, leaving either a full record or a cleared one.
#include "uBassDynamic.h"

#include <cstdio>

#include "uZORStrings.h"
#include "uZORSystemErrors.h"

namespace {

constexpr const char* CoreFileName = "libbass.so";
constexpr const char* EncFileName = "libbassenc.so";
constexpr const char* Mp3FileName = "libbassenc_mp3.so";

std::string MissingFileText(const std::string& Path)
{
    return "Arquivo não encontrado: " + Path;
}

std::string MissingFunctionText(const char* Name)
{
    return StrFormat("Função \"%s\" não encontrada na biblioteca BASS.", Name);
}

// Opens Path into Library; false with the message when it is missing or dlopen refuses it
// (the loader's own text goes to the log).
bool OpenLibrary(TZORLibrary& Library, const std::string& Path, std::string& ErrorText)
{
    switch (Library.Open(Path)) {
    case TZORLibraryOpen::Opened:
        return true;
    case TZORLibraryOpen::Missing:
        ErrorText = MissingFileText(Path);
        return false;
    case TZORLibraryOpen::Failed:
        std::fprintf(stderr, "uBassDynamic: dlopen(%s) failed: %s\n", Path.c_str(),
                     Library.LoadError().c_str());
        ErrorText = StrFormat("Falha ao carregar %s (%s).", Path.c_str(),
                              ZORSystemErrorText(Library.LoadErrno()).c_str());
        return false;
    }
    return false;
}

}  // namespace

bool LoadCore(const std::string& Folder, TBassCoreApi& Api, std::string& ErrorText)
{
    Api = TBassCoreApi{};
    ErrorText.clear();
    // The core depends on system libraries only, so there is no search path to alter.
    TZORLibrary Core;
    if (!OpenLibrary(Core, ZORJoinPath(Folder, CoreFileName), ErrorText))
        return false;
    // Table order; the first missing name stops the lookup and the library goes again.
    if (const char* Missing = ZORBindEntries(Core, Api)) {
        ErrorText = MissingFunctionText(Missing);
        Api = TBassCoreApi{};
        return false;
    }
    Api.Module = Core.Release();
    return true;
}

bool LoadCore(std::u16string_view Folder, TBassCoreApi& Api, std::string& ErrorText)
{
    return LoadCore(Utf16ToUtf8(Folder), Api, ErrorText);
}

void UnloadCore(TBassCoreApi& Api)
{
    TZORLibrary::Adopt(Api.Module).Close();
    Api = TBassCoreApi{};
}

bool LoadEncoders(const std::string& Folder, TBassEncApi& EncApi, std::string& ErrorText)
{
    EncApi = TBassEncApi{};
    ErrorText.clear();
    const std::string EncPath = ZORJoinPath(Folder, EncFileName);
    const std::string Mp3Path = ZORJoinPath(Folder, Mp3FileName);
    // Both files are checked before either is loaded.
    for (const std::string* Path : {&EncPath, &Mp3Path})
        if (TZORLibrary::IsMissing(*Path)) {
            ErrorText = MissingFileText(*Path);
            return false;
        }
    // The plug-ins find libbass.so and libbassenc.so beside themselves through their
    // $ORIGIN run path, so no process-wide search directory is changed around these loads
    // (and none needs restoring afterwards). On any failure both go again: the plug-in
    // first, as it was opened last.
    TZORLibrary Enc, Mp3;
    if (!OpenLibrary(Enc, EncPath, ErrorText) || !OpenLibrary(Mp3, Mp3Path, ErrorText))
        return false;
    TZORBinder FromEnc(Enc), FromMp3(Mp3);
    if (!EncApi.BindEncEntries(FromEnc) || !EncApi.BindMp3Entries(FromMp3)) {
        ErrorText = MissingFunctionText(FromEnc.Missing() ? FromEnc.Missing() : FromMp3.Missing());
        EncApi = TBassEncApi{};
        return false;
    }
    EncApi.EncModule = Enc.Release();
    EncApi.Mp3Module = Mp3.Release();
    return true;
}

bool LoadEncoders(std::u16string_view Folder, TBassEncApi& EncApi, std::string& ErrorText)
{
    return LoadEncoders(Utf16ToUtf8(Folder), EncApi, ErrorText);
}

void UnloadEncoders(TBassEncApi& EncApi)
{
    TZORLibrary::Adopt(EncApi.Mp3Module).Close();
    TZORLibrary::Adopt(EncApi.EncModule).Close();
    EncApi = TBassEncApi{};
}
