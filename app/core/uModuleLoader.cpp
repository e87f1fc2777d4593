// Module loader: load, verify and bind the six module libraries and the optional loudness
// module; unload in fixed order.
#include "uModuleLoader.h"

#include <cstring>

#include "uPcmRouter.h"
#include "uZORStrings.h"
#include "uZORSystemErrors.h"

namespace {

constexpr size_t kLastErrorChars = 512;

} // namespace

TZORModules::TZORModules() = default;

TZORModules::~TZORModules() { UnloadAll(); }

template <class Exports>
bool TZORModules::LoadAndBind(const std::string& AppDir, TZORLibrary& Handle,
                              std::vector<std::string>& Errors)
{
    Exports& Record = *this;
    if (!LoadModule(AppDir, Exports::FileName, Exports::ModuleId, Handle, Errors))
        return false;
    // Binding stops at the first missing export: later ones are neither bound nor reported.
    if (const char* missing = ZORBindEntries(Handle, Record)) {
        Errors.push_back(
            StrFormat("%s: função obrigatória \"%s\" ausente ou incompatível.", Exports::FileName, missing));
        return false;
    }
    return true;
}

bool TZORModules::LoadAll(const std::string& AppDir)
{
    UnloadAll();
    FLoadErrors.clear();

    // Every module is attempted whatever happened to the ones before it.
    bool allOk = true;
    allOk = LoadAndBind<TZORHistoryExports>(AppDir, FHHistory, FLoadErrors) && allOk;
    allOk = LoadAndBind<TZORSystemExports>(AppDir, FHSystem, FLoadErrors) && allOk;
    allOk = LoadAndBind<TZORDetectorExports>(AppDir, FHDetector, FLoadErrors) && allOk;
    allOk = LoadAndBind<TZORAudioExports>(AppDir, FHAudio, FLoadErrors) && allOk;
    allOk = LoadAndBind<TZORRecorderExports>(AppDir, FHRecorder, FLoadErrors) && allOk;
    allOk = LoadAndBind<TZORUpdateExports>(AppDir, FHUpdate, FLoadErrors) && allOk;

    // The optional module reports its first problem the same way, in its own line.
    std::vector<std::string> loudness;
    FLoudnessOk = LoadAndBind<TZORLoudnessExports>(AppDir, FHLoudness, loudness);
    FLoudnessError = loudness.empty() ? std::string() : loudness.front();
    // A library it needs that the system lacks (libebur128) shows only in dlopen's own text.
    if (!FHLoudness.LoadError().empty())
        FLoudnessError += " " + FHLoudness.LoadError();
    if (!FLoudnessOk)
        static_cast<TZORLoudnessExports&>(*this) = {}; // half bound counts as not there

    FLoadedOk = allOk && FLoadErrors.empty();
    return FLoadedOk;
}

bool TZORModules::LoadModule(const std::string& AppDir, const char* FileName, int32_t ExpectedId,
                             TZORLibrary& Handle, std::vector<std::string>& Errors)
{
    TZORModuleInfo info;
    std::memset(&info, 0, sizeof(info));

    const std::string path = ZORJoinPath(AppDir, FileName);
    switch (Handle.Open(path)) {
    case TZORLibraryOpen::Missing:
        Errors.push_back(StrFormat("%s: módulo ausente (%s).", FileName, path.c_str()));
        return false;
    case TZORLibraryOpen::Failed:
        Errors.push_back(StrFormat("%s: falha ao carregar biblioteca (%s).", FileName,
                                        ZORSystemErrorText(Handle.LoadErrno()).c_str()));
        return false;
    case TZORLibraryOpen::Opened:
        break;
    }

    auto getInfo = reinterpret_cast<TGetModuleInfoFn>(Handle.Symbol("ZOR_GetModuleInfo"));
    if (!getInfo) {
        Errors.push_back(StrFormat("%s: assinatura ZOR_GetModuleInfo ausente (DLL incompatível).", FileName));
        return false;
    }
    if (getInfo(&info) == 0 || info.StructSize != sizeof(TZORModuleInfo)) {
        Errors.push_back(StrFormat("%s: informações de versão do módulo inválidas.", FileName));
        return false;
    }
    if (info.ModuleId != ExpectedId) {
        Errors.push_back(StrFormat("%s: identificador de módulo inesperado (%d).", FileName, info.ModuleId));
        return false;
    }
    if (info.AbiVersion != MODULE_ABI_VERSION) {
        Errors.push_back(StrFormat("%s: versão de interface (ABI $%X) incompatível com o executável ($%X).",
                                   FileName, info.AbiVersion, MODULE_ABI_VERSION));
        return false;
    }
    return true;
}

void TZORModules::UnloadAll()
{
    if (FPcmRouter) {
        FPcmRouter->Unbind();
        FPcmRouter = nullptr;
    }
    // The order is fixed: the recorder runs on the audio module's library instance, so it
    // goes first; history goes last so every other shutdown can still be logged. The
    // loudness module follows the two that call into it (the recorder's closing files,
    // the capture's last blocks), so its shutdown writes the last lines.
    if (FHRecorder) {
        if (RecShutdown)
            RecShutdown();
        FHRecorder.Close();
    }
    if (FHAudio) {
        if (AudioShutdown)
            AudioShutdown();
        FHAudio.Close();
    }
    if (FHLoudness) {
        if (LoudShutdown)
            LoudShutdown();
        FHLoudness.Close();
    }
    FHDetector.Close();
    FHUpdate.Close();
    if (FHSystem) {
        if (SysRemoveTray)
            SysRemoveTray();
        if (SysReleaseSingleInstance)
            SysReleaseSingleInstance();
        FHSystem.Close();
    }
    if (FHHistory) {
        if (HistShutdown)
            HistShutdown();
        FHHistory.Close();
    }
    ClearPointers();
    FLoadedOk = false;
    FLoudnessOk = false;
}

void TZORModules::ClearPointers()
{
    // No caller uses a pointer after unloading; clearing them keeps a stale call from
    // landing in an unmapped library.
    static_cast<TZORHistoryExports&>(*this) = {};
    static_cast<TZORSystemExports&>(*this) = {};
    static_cast<TZORDetectorExports&>(*this) = {};
    static_cast<TZORAudioExports&>(*this) = {};
    static_cast<TZORRecorderExports&>(*this) = {};
    static_cast<TZORUpdateExports&>(*this) = {};
    static_cast<TZORLoudnessExports&>(*this) = {};
}

std::string TZORModules::GetErrorSummary() const
{
    std::string joined;
    for (size_t i = 0; i < FLoadErrors.size(); ++i) {
        if (i > 0)
            joined += "\r\n";
        joined += FLoadErrors[i];
    }
    return TrimBlanks(joined);
}

std::string TZORModules::GetLastErrorText(TGetLastErrorFn Fn)
{
    if (!Fn)
        return "Erro desconhecido.";
    char16_t buffer[kLastErrorChars + 1] = {};
    Fn(buffer, kLastErrorChars);
    return Utf16ToUtf8(WideToString(buffer, kLastErrorChars));
}

bool TZORModules::CanUseSystemModule() const
{
    return FHSystem.IsLoaded() && SysAcquireSingleInstance != nullptr && SysInitTray != nullptr;
}

bool TZORModules::CanUseHistoryModule() const
{
    return FHHistory.IsLoaded() && HistInit != nullptr && HistLog != nullptr;
}
