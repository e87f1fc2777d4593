// Run-time binding of the audio library layer: loads the three libraries by path and
// resolves their entry points by name, leaving either a full record or a cleared one.
#include "uBassDynamic.h"

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>

#include "uZORStrings.h"

namespace {

constexpr const char* CoreFileName = "libbass.so";
constexpr const char* EncFileName = "libbassenc.so";
constexpr const char* Mp3FileName = "libbassenc_mp3.so";

std::string JoinPath(const std::string& Folder, const char* FileName)
{
    std::string Path = Folder;
    if (Path.empty() || Path.back() != '/')
        Path += '/';
    return Path + FileName;
}

// A folder of that name is not the library: it counts as missing, not as a failed load.
bool FileExists(const std::string& Path)
{
    struct stat St;
    return stat(Path.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

std::string MissingFileText(const std::string& Path)
{
    return "Arquivo não encontrado: " + Path;
}

std::string MissingFunctionText(const char* Name)
{
    return StrFormat("Função \"%s\" não encontrada na biblioteca BASS.", Name);
}

// dlopen with the errno the failing call left; the loader's own text goes to the log.
void* OpenLibrary(const std::string& Path, std::string& ErrorText)
{
    errno = 0;
    void* Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
        int Code = errno;
        const char* Why = dlerror();
        std::fprintf(stderr, "uBassDynamic: dlopen(%s) failed: %s\n", Path.c_str(), Why ? Why : "?");
        ErrorText = StrFormat("Falha ao carregar %s (erro Windows %d).", Path.c_str(), Code);
    }
    return Handle;
}

// Resolves Name into Field; false (and the message) when the library lacks it.
template <class T>
bool Resolve(void* Library, const char* Name, T& Field, std::string& ErrorText)
{
    void* Symbol = dlsym(Library, Name);
    if (!Symbol) {
        ErrorText = MissingFunctionText(Name);
        return false;
    }
    Field = reinterpret_cast<T>(Symbol);
    return true;
}

bool ResolveCore(TBassCoreApi& A, std::string& E)
{
    void* L = A.Module;
    // Table order; the first missing name stops the lookup.
    return Resolve(L, "BASS_GetVersion", A.BASS_GetVersion, E)
        && Resolve(L, "BASS_ErrorGetCode", A.BASS_ErrorGetCode, E)
        && Resolve(L, "BASS_SetConfig", A.BASS_SetConfig, E)
        && Resolve(L, "BASS_Init", A.BASS_Init, E)
        && Resolve(L, "BASS_Free", A.BASS_Free, E)
        && Resolve(L, "BASS_StreamCreate", A.BASS_StreamCreate, E)
        && Resolve(L, "BASS_StreamFree", A.BASS_StreamFree, E)
        && Resolve(L, "BASS_StreamPutData", A.BASS_StreamPutData, E)
        && Resolve(L, "BASS_RecordGetDeviceInfo", A.BASS_RecordGetDeviceInfo, E)
        && Resolve(L, "BASS_RecordInit", A.BASS_RecordInit, E)
        && Resolve(L, "BASS_RecordGetDevice", A.BASS_RecordGetDevice, E)
        && Resolve(L, "BASS_RecordFree", A.BASS_RecordFree, E)
        && Resolve(L, "BASS_RecordGetInfo", A.BASS_RecordGetInfo, E)
        && Resolve(L, "BASS_RecordGetInputName", A.BASS_RecordGetInputName, E)
        && Resolve(L, "BASS_RecordSetInput", A.BASS_RecordSetInput, E)
        && Resolve(L, "BASS_RecordGetInput", A.BASS_RecordGetInput, E)
        && Resolve(L, "BASS_RecordStart", A.BASS_RecordStart, E)
        && Resolve(L, "BASS_ChannelIsActive", A.BASS_ChannelIsActive, E)
        && Resolve(L, "BASS_ChannelStop", A.BASS_ChannelStop, E)
        && Resolve(L, "BASS_ChannelGetData", A.BASS_ChannelGetData, E);
}

bool ResolveEncoders(TBassEncApi& A, std::string& E)
{
    return Resolve(A.EncModule, "BASS_Encode_GetVersion", A.BASS_Encode_GetVersion, E)
        && Resolve(A.EncModule, "BASS_Encode_Stop", A.BASS_Encode_Stop, E)
        && Resolve(A.EncModule, "BASS_Encode_IsActive", A.BASS_Encode_IsActive, E)
        && Resolve(A.Mp3Module, "BASS_Encode_MP3_GetVersion", A.BASS_Encode_MP3_GetVersion, E)
        && Resolve(A.Mp3Module, "BASS_Encode_MP3_Start", A.BASS_Encode_MP3_Start, E);
}

}  // namespace

bool LoadCore(const std::string& Folder, TBassCoreApi& Api, std::string& ErrorText)
{
    Api = TBassCoreApi{};
    ErrorText.clear();
    const std::string Path = JoinPath(Folder, CoreFileName);
    if (!FileExists(Path)) {
        ErrorText = MissingFileText(Path);
        return false;
    }
    // The core depends on system libraries only, so there is no search path to alter.
    Api.Module = OpenLibrary(Path, ErrorText);
    if (!Api.Module)
        return false;
    if (!ResolveCore(Api, ErrorText)) {
        UnloadCore(Api);
        return false;
    }
    return true;
}

bool LoadCore(std::u16string_view Folder, TBassCoreApi& Api, std::string& ErrorText)
{
    return LoadCore(Utf16ToUtf8(Folder), Api, ErrorText);
}

void UnloadCore(TBassCoreApi& Api)
{
    if (Api.Module)
        dlclose(Api.Module);
    Api = TBassCoreApi{};
}

bool LoadEncoders(const std::string& Folder, TBassEncApi& EncApi, std::string& ErrorText)
{
    EncApi = TBassEncApi{};
    ErrorText.clear();
    const std::string EncPath = JoinPath(Folder, EncFileName);
    const std::string Mp3Path = JoinPath(Folder, Mp3FileName);
    // Both files are checked before either is loaded.
    if (!FileExists(EncPath)) {
        ErrorText = MissingFileText(EncPath);
        return false;
    }
    if (!FileExists(Mp3Path)) {
        ErrorText = MissingFileText(Mp3Path);
        return false;
    }
    // The plug-ins find libbass.so and libbassenc.so beside themselves through their
    // $ORIGIN run path, so no process-wide search directory is changed around these loads
    // (and none needs restoring afterwards).
    EncApi.EncModule = OpenLibrary(EncPath, ErrorText);
    if (!EncApi.EncModule)
        return false;
    EncApi.Mp3Module = OpenLibrary(Mp3Path, ErrorText);
    if (!EncApi.Mp3Module) {
        UnloadEncoders(EncApi);
        return false;
    }
    if (!ResolveEncoders(EncApi, ErrorText)) {
        UnloadEncoders(EncApi);
        return false;
    }
    return true;
}

bool LoadEncoders(std::u16string_view Folder, TBassEncApi& EncApi, std::string& ErrorText)
{
    return LoadEncoders(Utf16ToUtf8(Folder), EncApi, ErrorText);
}

void UnloadEncoders(TBassEncApi& EncApi)
{
    if (EncApi.Mp3Module)
        dlclose(EncApi.Mp3Module);
    if (EncApi.EncModule)
        dlclose(EncApi.EncModule);
    EncApi = TBassEncApi{};
}
