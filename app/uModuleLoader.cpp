// Module loader: load, verify and bind the six module libraries; unload in fixed order.
#include "uModuleLoader.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

#include "uZORStrings.h"

namespace {

// LoadAll appends these names to the program folder, and the same text opens each error line, so a
// renamed library must be renamed here too.
constexpr const char* kHistoryFile = "ZOR_History.so";
constexpr const char* kSystemFile = "ZOR_System.so";
constexpr const char* kDetectorFile = "ZOR_Detector.so";
constexpr const char* kAudioFile = "ZOR_Audio.so";
constexpr const char* kRecorderFile = "ZOR_Recorder.so";
constexpr const char* kUpdateFile = "ZOR_Update.so";

// Room offered to a module for its last error text, in UTF-16 units without the extra terminating
// one.
constexpr size_t kLastErrorChars = 512;

// Gives the address of a typed function pointer as void**, so one table can hold fields of
// different signatures. The cast drops the type: nothing checks that an export name is paired with
// the right field. It relies on function and data pointers having the same size, as dlsym itself
// does.
template <class Fn>
void** Slot(Fn& field)
{
    return reinterpret_cast<void**>(&field);
}

// The handle is taken by reference and nulled, so a second call does nothing instead of closing
// the library twice.
void FreeLibrary(void*& handle)
{
    if (handle) {
        dlclose(handle);
        handle = nullptr;
    }
}

} // namespace

TZORModules::TZORModules() = default;

// Shutdown calls and dlclose run here if the owner has not unloaded already; after an earlier
// UnloadAll the handles are null and nothing happens twice.
TZORModules::~TZORModules() { UnloadAll(); }

// Tries all six modules even after one fails, so that GetErrorSummary can name every broken module
// at once. Modules that did load stay loaded when the result is false; the CanUse methods tell
// whether the history or system module is usable then.
bool TZORModules::LoadAll(const std::string& AppDir)
{
    // Must come before the steps: LoadModule overwrites each handle with null, so a second LoadAll
    // would otherwise lose the open libraries without closing them.
    UnloadAll();
    FLoadErrors.clear();

    bool allOk = true;
    auto step = [&](const char* file, int32_t id, void*& handle,
                    const std::vector<TBinding>& table) {
        // BindExports stands left of the && on purpose: with allOk first, one earlier failure
        // would skip the binding of every later module.
        if (LoadModule(AppDir, file, id, handle))
            allOk = BindExports(handle, file, table) && allOk;
        else
            allOk = false;
    };

    // Row order counts, since binding stops at the first missing export. If ZORHist_Shutdown were
    // absent, HistInit and HistLog would be set, while HistShutdown and HistGetLastError stayed
    // null.
    step(kHistoryFile, MODULE_ID_HISTORY, FHHistory,
         {{"ZORHist_Initialize", Slot(HistInit)},
          {"ZORHist_Log", Slot(HistLog)},
          {"ZORHist_Shutdown", Slot(HistShutdown)},
          {"ZORHist_GetLastError", Slot(HistGetLastError)}});
    step(kSystemFile, MODULE_ID_SYSTEM, FHSystem,
         {{"ZORSys_AcquireSingleInstance", Slot(SysAcquireSingleInstance)},
          {"ZORSys_ReleaseSingleInstance", Slot(SysReleaseSingleInstance)},
          {"ZORSys_InitTray", Slot(SysInitTray)},
          {"ZORSys_UpdateTray", Slot(SysUpdateTray)},
          {"ZORSys_ShowNotification", Slot(SysShowNotification)},
          {"ZORSys_RemoveTray", Slot(SysRemoveTray)},
          {"ZORSys_SetAutoStartWindows", Slot(SysSetAutoStartWindows)},
          {"ZORSys_IsAutoStartWindows", Slot(SysIsAutoStartWindows)},
          {"ZORSys_GetLastError", Slot(SysGetLastError)}});
    step(kDetectorFile, MODULE_ID_DETECTOR, FHDetector,
         {{"ZORDet_Configure", Slot(DetConfigure)},
          {"ZORDet_Reset", Slot(DetReset)},
          {"ZORDet_ProcessPcm", Slot(DetProcessPcm)},
          {"ZORDet_SetEventCallback", Slot(DetSetEventCallback)},
          {"ZORDet_GetState", Slot(DetGetState)},
          {"ZORDet_GetLastError", Slot(DetGetLastError)}});
    step(kAudioFile, MODULE_ID_AUDIO, FHAudio,
         {{"ZORAudio_Initialize", Slot(AudioInitialize)},
          {"ZORAudio_Shutdown", Slot(AudioShutdown)},
          {"ZORAudio_GetDeviceCount", Slot(AudioGetDeviceCount)},
          {"ZORAudio_GetDeviceInfo", Slot(AudioGetDeviceInfo)},
          {"ZORAudio_GetInputCount", Slot(AudioGetInputCount)},
          {"ZORAudio_GetInputInfo", Slot(AudioGetInputInfo)},
          {"ZORAudio_ValidateDevice", Slot(AudioValidateDevice)},
          {"ZORAudio_StartCapture", Slot(AudioStartCapture)},
          {"ZORAudio_StopCapture", Slot(AudioStopCapture)},
          {"ZORAudio_CancelReconnect", Slot(AudioCancelReconnect)},
          {"ZORAudio_SetPcmCallback", Slot(AudioSetPcmCallback)},
          {"ZORAudio_SetStatusCallback", Slot(AudioSetStatusCallback)},
          {"ZORAudio_GetLevels", Slot(AudioGetLevels)},
          {"ZORAudio_GetState", Slot(AudioGetState)},
          {"ZORAudio_GetLastError", Slot(AudioGetLastError)}});
    step(kRecorderFile, MODULE_ID_RECORDER, FHRecorder,
         {{"ZORRec_Initialize", Slot(RecInitialize)},
          {"ZORRec_Shutdown", Slot(RecShutdown)},
          {"ZORRec_ConfigureSlot", Slot(RecConfigureSlot)},
          {"ZORRec_StartAll", Slot(RecStartAll)},
          {"ZORRec_StopAll", Slot(RecStopAll)},
          {"ZORRec_PushPcm", Slot(RecPushPcm)},
          {"ZORRec_GetSlotStatus", Slot(RecGetSlotStatus)},
          {"ZORRec_SetEventCallback", Slot(RecSetEventCallback)},
          {"ZORRec_GetLastError", Slot(RecGetLastError)}});
    step(kUpdateFile, MODULE_ID_UPDATE, FHUpdate,
         {{"ZORUpd_CheckVersion", Slot(UpdCheckVersion)},
          {"ZORUpd_DownloadPackage", Slot(UpdDownloadPackage)},
          {"ZORUpd_VerifySha256", Slot(UpdVerifySha256)},
          {"ZORUpd_LaunchUpdater", Slot(UpdLaunchUpdater)},
          {"ZORUpd_GetLastError", Slot(UpdGetLastError)}});

    FLoadedOk = allOk && FLoadErrors.empty();
    return FLoadedOk;
}

// Opens one library and accepts it only after its info export, structure size, module id and
// interface version agree, in that order. The first failure adds one error line and returns false.
// A library refused after dlopen keeps its handle, with its function fields still null, so
// UnloadAll closes it without calling its shutdown.
bool TZORModules::LoadModule(const std::string& AppDir, const char* FileName,
                             int32_t ExpectedId, void*& Handle)
{
    Handle = nullptr;
    TZORModuleInfo info;
    std::memset(&info, 0, sizeof(info));

    std::string path = AppDir;
    // Both "/opt/zor" and "/opt/zor/" give "/opt/zor/ZOR_Audio.so". With a slash in the path
    // dlopen opens exactly that file and does not search the system's library folders.
    if (path.empty() || path.back() != '/')
        path += '/';
    path += FileName;

    // A folder of that name is not the library: it counts as missing, not as a failed load.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        FLoadErrors.push_back(StrFormat("%s: módulo ausente (%s).", FileName, path.c_str()));
        return false;
    }

    errno = 0;
    // RTLD_NOW makes an unresolved symbol fail here rather than at the first call, perhaps in
    // mid-recording. RTLD_LOCAL keeps a module's symbols out of the lookup of the others, which
    // all export the same ZOR_GetModuleInfo.
    Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
        FLoadErrors.push_back(StrFormat(
            "%s: falha ao carregar biblioteca (erro Windows %d).", FileName, errno));
        return false;
    }

    auto getInfo = reinterpret_cast<TGetModuleInfoFn>(dlsym(Handle, "ZOR_GetModuleInfo"));
    if (!getInfo) {
        FLoadErrors.push_back(StrFormat(
            "%s: assinatura ZOR_GetModuleInfo ausente (DLL incompatível).", FileName));
        return false;
    }
    // Here 0 means failure, unlike HistInit, where 0 is success. The size is compared before the
    // other fields are read, because a different layout would put them at other offsets.
    if (getInfo(&info) == 0 || info.StructSize != sizeof(TZORModuleInfo)) {
        FLoadErrors.push_back(
            StrFormat("%s: informações de versão do módulo inválidas.", FileName));
        return false;
    }
    // Catches a valid module stored under another module's file name, whose exports would not
    // match the table.
    if (info.ModuleId != ExpectedId) {
        FLoadErrors.push_back(StrFormat("%s: identificador de módulo inesperado (%d).",
                                        FileName, info.ModuleId));
        return false;
    }
    if (info.AbiVersion != MODULE_ABI_VERSION) {
        FLoadErrors.push_back(StrFormat(
            "%s: versão de interface (ABI $%X) incompatível com o executável ($%X).", FileName,
            info.AbiVersion, MODULE_ABI_VERSION));
        return false;
    }
    return true;
}

// Writes each export's address straight into its field and stops at the first one missing, so a
// module adds at most one error here. Fields bound before it stay set; those after it keep the
// null that UnloadAll gave them.
bool TZORModules::BindExports(void* Handle, const char* FileName,
                              const std::vector<TBinding>& Table)
{
    for (const TBinding& b : Table) {
        *b.Field = dlsym(Handle, b.ExportName);
        if (*b.Field == nullptr) {
            FLoadErrors.push_back(StrFormat("%s: função obrigatória \"%s\" ausente ou incompatível.",
                                            FileName, b.ExportName));
            return false;
        }
    }
    return true;
}

// Can be called at any time and repeatedly. Each shutdown export runs before its library is
// closed, as its code is unmapped afterwards, and is checked for null because a refused or partly
// bound module has a handle without it. FLoadErrors is kept, so GetErrorSummary still works after
// unloading.
void TZORModules::UnloadAll()
{
    // The order is fixed: the recorder runs on the audio module's library instance, so it
    // goes first; history goes last so every other shutdown can still be logged.
    if (FHRecorder) {
        if (RecShutdown)
            RecShutdown();
        FreeLibrary(FHRecorder);
    }
    if (FHAudio) {
        if (AudioShutdown)
            AudioShutdown();
        FreeLibrary(FHAudio);
    }
    // These two have no shutdown export in their tables. A null FHUpdate is skipped, which is how
    // LeaveUpdateModuleLoaded keeps that library mapped.
    FreeLibrary(FHDetector);
    FreeLibrary(FHUpdate);
    if (FHSystem) {
        // The tray and the single-instance lock are given up here, so another copy can take the
        // lock only once the recorder and audio modules are down.
        if (SysRemoveTray)
            SysRemoveTray();
        if (SysReleaseSingleInstance)
            SysReleaseSingleInstance();
        FreeLibrary(FHSystem);
    }
    if (FHHistory) {
        if (HistShutdown)
            HistShutdown();
        FreeLibrary(FHHistory);
    }
    ClearPointers();
    FLoadedOk = false;
}

void TZORModules::ClearPointers()
{
    // No caller uses a pointer after unloading; clearing them keeps a stale call from
    // landing in an unmapped library.
    HistInit = nullptr; HistLog = nullptr; HistShutdown = nullptr; HistGetLastError = nullptr;
    SysAcquireSingleInstance = nullptr; SysReleaseSingleInstance = nullptr;
    SysInitTray = nullptr; SysUpdateTray = nullptr; SysShowNotification = nullptr;
    SysRemoveTray = nullptr; SysSetAutoStartWindows = nullptr; SysIsAutoStartWindows = nullptr;
    SysGetLastError = nullptr;
    DetConfigure = nullptr; DetReset = nullptr; DetProcessPcm = nullptr;
    DetSetEventCallback = nullptr; DetGetState = nullptr; DetGetLastError = nullptr;
    AudioInitialize = nullptr; AudioShutdown = nullptr; AudioGetDeviceCount = nullptr;
    AudioGetDeviceInfo = nullptr; AudioGetInputCount = nullptr; AudioGetInputInfo = nullptr;
    AudioValidateDevice = nullptr; AudioStartCapture = nullptr; AudioStopCapture = nullptr;
    AudioCancelReconnect = nullptr; AudioSetPcmCallback = nullptr;
    AudioSetStatusCallback = nullptr; AudioGetLevels = nullptr; AudioGetState = nullptr;
    AudioGetLastError = nullptr;
    RecInitialize = nullptr; RecShutdown = nullptr; RecConfigureSlot = nullptr;
    RecStartAll = nullptr; RecStopAll = nullptr; RecPushPcm = nullptr;
    RecGetSlotStatus = nullptr; RecSetEventCallback = nullptr; RecGetLastError = nullptr;
    UpdCheckVersion = nullptr; UpdDownloadPackage = nullptr; UpdVerifySha256 = nullptr;
    UpdLaunchUpdater = nullptr; UpdGetLastError = nullptr;
}

// Joins the errors with CR LF between them and none at the ends; without errors the result is
// empty.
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
    // A module that did not load or bind leaves its field null, so callers may pass the field
    // without checking it.
    if (!Fn)
        return "Erro desconhecido.";
    // One unit more than the module is told of, all zero: text that fills all 512 units still ends
    // in a zero.
    char16_t buffer[kLastErrorChars + 1] = {};
    Fn(buffer, kLastErrorChars);
    return Utf16ToUtf8(WideToString(buffer, kLastErrorChars));
}

// Asks for the handle and the pointers, since a refused library can have a handle alone. It can be
// true while LoadedOk is false, for example when a later export such as ZORSys_ShowNotification is
// missing.
bool TZORModules::CanUseSystemModule() const
{
    return FHSystem != nullptr && SysAcquireSingleInstance != nullptr && SysInitTray != nullptr;
}

// Says that the module is bound, not that HistInit has been called or has succeeded;
// ReportOtherInstance still checks its result.
bool TZORModules::CanUseHistoryModule() const
{
    return FHHistory != nullptr && HistInit != nullptr && HistLog != nullptr;
}
