// TZORModules: loads the six module libraries from the program folder, checks each one's
// identity and interface version, binds every export the program uses, and unloads them
// in a fixed order with their shutdown calls. The rest of the program reaches the modules
// only through this object's fields.
#pragma once

#include <string>
#include <vector>

#include "uZORContracts.h"
#include "uZORExports.h"

// Function-pointer types of the bound exports, taken from the one declaration of each.
using TGetLastErrorFn = decltype(&ZORHist_GetLastError);
using TGetModuleInfoFn = decltype(&ZOR_GetModuleInfo);

using THistInitFn = decltype(&ZORHist_Initialize);
using THistLogFn = decltype(&ZORHist_Log);
using THistShutdownFn = decltype(&ZORHist_Shutdown);

using TSysAcquireSingleInstanceFn = decltype(&ZORSys_AcquireSingleInstance);
using TSysReleaseSingleInstanceFn = decltype(&ZORSys_ReleaseSingleInstance);
using TSysInitTrayFn = decltype(&ZORSys_InitTray);
using TSysUpdateTrayFn = decltype(&ZORSys_UpdateTray);
using TSysShowNotificationFn = decltype(&ZORSys_ShowNotification);
using TSysRemoveTrayFn = decltype(&ZORSys_RemoveTray);
using TSysSetAutoStartFn = decltype(&ZORSys_SetAutoStartWindows);
using TSysIsAutoStartFn = decltype(&ZORSys_IsAutoStartWindows);

using TDetConfigureFn = decltype(&ZORDet_Configure);
using TDetResetFn = decltype(&ZORDet_Reset);
using TDetProcessPcmFn = decltype(&ZORDet_ProcessPcm);
using TDetSetEventCallbackFn = decltype(&ZORDet_SetEventCallback);
using TDetGetStateFn = decltype(&ZORDet_GetState);

using TAudioInitializeFn = decltype(&ZORAudio_Initialize);
using TAudioShutdownFn = decltype(&ZORAudio_Shutdown);
using TAudioGetDeviceCountFn = decltype(&ZORAudio_GetDeviceCount);
using TAudioGetDeviceInfoFn = decltype(&ZORAudio_GetDeviceInfo);
using TAudioGetInputCountFn = decltype(&ZORAudio_GetInputCount);
using TAudioGetInputInfoFn = decltype(&ZORAudio_GetInputInfo);
using TAudioValidateDeviceFn = decltype(&ZORAudio_ValidateDevice);
using TAudioStartCaptureFn = decltype(&ZORAudio_StartCapture);
using TAudioStopCaptureFn = decltype(&ZORAudio_StopCapture);
using TAudioCancelReconnectFn = decltype(&ZORAudio_CancelReconnect);
using TAudioSetPcmCallbackFn = decltype(&ZORAudio_SetPcmCallback);
using TAudioSetStatusCallbackFn = decltype(&ZORAudio_SetStatusCallback);
using TAudioGetLevelsFn = decltype(&ZORAudio_GetLevels);
using TAudioGetStateFn = decltype(&ZORAudio_GetState);

using TRecInitializeFn = decltype(&ZORRec_Initialize);
using TRecShutdownFn = decltype(&ZORRec_Shutdown);
using TRecConfigureSlotFn = decltype(&ZORRec_ConfigureSlot);
using TRecStartAllFn = decltype(&ZORRec_StartAll);
using TRecStopAllFn = decltype(&ZORRec_StopAll);
using TRecPushPcmFn = decltype(&ZORRec_PushPcm);
using TRecGetSlotStatusFn = decltype(&ZORRec_GetSlotStatus);
using TRecSetEventCallbackFn = decltype(&ZORRec_SetEventCallback);

using TUpdCheckVersionFn = decltype(&ZORUpd_CheckVersion);
using TUpdDownloadPackageFn = decltype(&ZORUpd_DownloadPackage);
using TUpdVerifySha256Fn = decltype(&ZORUpd_VerifySha256);
using TUpdLaunchUpdaterFn = decltype(&ZORUpd_LaunchUpdater);

// Owns the six library handles and the function pointers taken from them. LoadAll fills both and
// UnloadAll empties both, so a pointer is valid only between the two calls. A new export needs a
// field here, a row in LoadAll's table and a line in ClearPointers; forgetting the last leaves a
// pointer into an unmapped library.
class TZORModules {
public:
    TZORModules();
    virtual ~TZORModules();
    // Not copyable, because two objects with the same handles would each shut down and close the
    // libraries.
    TZORModules(const TZORModules&) = delete;
    TZORModules& operator=(const TZORModules&) = delete;

    // Returns true only if all six modules loaded and every listed export was bound. It unloads
    // whatever is loaded first, so no module may be in use during the call.
    bool LoadAll(const std::string& AppDir);
    // Threads of the program must have left the modules before this: their code is unmapped when
    // it returns. The update module can be exempted with LeaveUpdateModuleLoaded.
    void UnloadAll();
    // The errors of the last LoadAll, one per line.
    std::string GetErrorSummary() const;
    // Static, as it needs only the pointer: pass the GetLastError field of the module whose call
    // failed.
    static std::string GetLastErrorText(TGetLastErrorFn Fn);
    // Lets the single-instance check and the tray be tried even if another module failed to load.
    bool CanUseSystemModule() const;
    bool CanUseHistoryModule() const;
    // All or nothing: one missing export in one module makes it false, and so does UnloadAll.
    bool LoadedOk() const { return FLoadedOk; }
    // Forgets the update module without closing it: a worker still inside it at exit keeps
    // its code mapped until the process ends. UnloadAll then leaves it alone.
    void LeaveUpdateModuleLoaded() { FHUpdate = nullptr; }

    // Library handles (dlopen handles); null = not loaded.
    void* FHHistory = nullptr;
    void* FHSystem = nullptr;
    void* FHDetector = nullptr;
    void* FHAudio = nullptr;
    void* FHRecorder = nullptr;
    // Null also after LeaveUpdateModuleLoaded, when the library is in fact still mapped.
    void* FHUpdate = nullptr;
    bool FLoadedOk = false;
    // Emptied only by LoadAll. Each failed module adds one line, so there are at most six.
    std::vector<std::string> FLoadErrors;

    // A field's type comes from the export's declaration, so a changed signature shows up as a
    // compile error at the callers. A library built with the old signature is not noticed that
    // way; the ABI version check in LoadModule is there for it.
    THistInitFn HistInit = nullptr;
    THistLogFn HistLog = nullptr;
    THistShutdownFn HistShutdown = nullptr;
    // One pointer type, taken from the history module's export, serves all six GetLastError
    // fields, so the others must keep the same signature for GetLastErrorText to call them.
    TGetLastErrorFn HistGetLastError = nullptr;

    // UnloadAll calls SysRemoveTray and SysReleaseSingleInstance itself, when they are bound,
    // before closing the library.
    TSysAcquireSingleInstanceFn SysAcquireSingleInstance = nullptr;
    TSysReleaseSingleInstanceFn SysReleaseSingleInstance = nullptr;
    TSysInitTrayFn SysInitTray = nullptr;
    TSysUpdateTrayFn SysUpdateTray = nullptr;
    TSysShowNotificationFn SysShowNotification = nullptr;
    TSysRemoveTrayFn SysRemoveTray = nullptr;
    TSysSetAutoStartFn SysSetAutoStartWindows = nullptr;
    TSysIsAutoStartFn SysIsAutoStartWindows = nullptr;
    TGetLastErrorFn SysGetLastError = nullptr;

    // No field here is called by UnloadAll: the detector library is simply closed.
    TDetConfigureFn DetConfigure = nullptr;
    TDetResetFn DetReset = nullptr;
    TDetProcessPcmFn DetProcessPcm = nullptr;
    TDetSetEventCallbackFn DetSetEventCallback = nullptr;
    TDetGetStateFn DetGetState = nullptr;
    TGetLastErrorFn DetGetLastError = nullptr;

    // AudioShutdown must not run before RecShutdown, since the recorder uses the audio module's
    // library instance; UnloadAll keeps that order.
    TAudioInitializeFn AudioInitialize = nullptr;
    TAudioShutdownFn AudioShutdown = nullptr;
    TAudioGetDeviceCountFn AudioGetDeviceCount = nullptr;
    TAudioGetDeviceInfoFn AudioGetDeviceInfo = nullptr;
    TAudioGetInputCountFn AudioGetInputCount = nullptr;
    TAudioGetInputInfoFn AudioGetInputInfo = nullptr;
    TAudioValidateDeviceFn AudioValidateDevice = nullptr;
    TAudioStartCaptureFn AudioStartCapture = nullptr;
    TAudioStopCaptureFn AudioStopCapture = nullptr;
    TAudioCancelReconnectFn AudioCancelReconnect = nullptr;
    TAudioSetPcmCallbackFn AudioSetPcmCallback = nullptr;
    TAudioSetStatusCallbackFn AudioSetStatusCallback = nullptr;
    TAudioGetLevelsFn AudioGetLevels = nullptr;
    TAudioGetStateFn AudioGetState = nullptr;
    TGetLastErrorFn AudioGetLastError = nullptr;

    // The first module to be shut down and closed in UnloadAll, while the audio module is still
    // loaded.
    TRecInitializeFn RecInitialize = nullptr;
    TRecShutdownFn RecShutdown = nullptr;
    TRecConfigureSlotFn RecConfigureSlot = nullptr;
    TRecStartAllFn RecStartAll = nullptr;
    TRecStopAllFn RecStopAll = nullptr;
    TRecPushPcmFn RecPushPcm = nullptr;
    TRecGetSlotStatusFn RecGetSlotStatus = nullptr;
    TRecSetEventCallbackFn RecSetEventCallback = nullptr;
    TGetLastErrorFn RecGetLastError = nullptr;

    // ClearPointers nulls these even when the library was left loaded, so no new call can start
    // through them while an old one finishes.
    TUpdCheckVersionFn UpdCheckVersion = nullptr;
    TUpdDownloadPackageFn UpdDownloadPackage = nullptr;
    TUpdVerifySha256Fn UpdVerifySha256 = nullptr;
    TUpdLaunchUpdaterFn UpdLaunchUpdater = nullptr;
    TGetLastErrorFn UpdGetLastError = nullptr;

private:
    // One table row: the export's name and the address of the member that receives it. Field
    // points into this object, so a row must not outlive it.
    struct TBinding {
        const char* ExportName;
        void** Field;
    };
    // Handle is a reference to one of the FH fields and may be non-null after a false result;
    // UnloadAll then closes it.
    bool LoadModule(const std::string& AppDir, const char* FileName, int32_t ExpectedId,
                    void*& Handle);
    bool BindExports(void* Handle, const char* FileName, const std::vector<TBinding>& Table);
    // Resets only the function pointers. The handles are nulled one by one as UnloadAll closes
    // them.
    void ClearPointers();
};
