// The one place that declares every module export. Each module defines its own
// exports against these prototypes; the main program's loader derives its
// function-pointer types from them, so a signature can only change here.
//
// After each module's prototypes, its export list names every export once, in binding
// order, as X(loader type, loader field, export); uZORModuleBinding.h turns the lists into
// the records the loader, the tests and the benchmarks bind into.
#pragma once

#include <cstdint>

#include "uZORContracts.h"

// Declares the C interface between the main program and its modules, and pairs it with lists that
// macros can expand into loader code. C linkage keeps each symbol equal to the written name, so
// dlsym can find it by that text, and default visibility keeps it exported even in a build that
// hides symbols. The price is that a symbol carries no parameter types and cannot be overloaded: a
// module and a loader built against different signatures would still bind, then misread the
// arguments. A prototype, its list entry and the code on both sides therefore change together and
// are rebuilt together.
#define ZOR_EXPORT extern "C" __attribute__((visibility("default")))

// The name has no module prefix and stands in none of the export lists, so expanding a list does
// not bind it; it needs a lookup of its own. That lookup has to go through one module's handle, as
// TZORLibrary::Symbol does, because several loaded modules can define this same name.
ZOR_EXPORT ZORBool ZOR_GetModuleInfo(TZORModuleInfo* Info);

// Audio module
ZOR_EXPORT int32_t ZORAudio_Initialize(const char16_t* BassLibFolder);
ZOR_EXPORT int32_t ZORAudio_Shutdown();
ZOR_EXPORT int32_t ZORAudio_GetDeviceCount(int32_t* Count);
ZOR_EXPORT int32_t ZORAudio_GetDeviceInfo(int32_t Index, char16_t* NameBuf, uint32_t MaxChars,
                                          ZORBool* IsEnabled, ZORBool* IsDefault);
// Inputs are counted per device, so an InputIndex means something only together with the
// DeviceIndex it was enumerated under.
ZOR_EXPORT int32_t ZORAudio_GetInputCount(int32_t DeviceIndex, int32_t* Count);
ZOR_EXPORT int32_t ZORAudio_GetInputInfo(int32_t DeviceIndex, int32_t InputIndex,
                                         char16_t* NameBuf, uint32_t MaxChars,
                                         ZORBool* IsEnabled);
ZOR_EXPORT int32_t ZORAudio_ValidateDevice(int32_t DeviceIndex, int32_t InputIndex);
ZOR_EXPORT int32_t ZORAudio_StartCapture(int32_t DeviceIndex, int32_t InputIndex,
                                         ZORBool IsTestMode);
ZOR_EXPORT int32_t ZORAudio_StopCapture(ZORBool AllowAutoReconnect);
ZOR_EXPORT int32_t ZORAudio_CancelReconnect();
// UserData is an untyped pointer, so the compiler cannot check that the callback casts it back to
// the type that was registered. Both ends have to agree on it by hand.
ZOR_EXPORT int32_t ZORAudio_SetPcmCallback(TZORPcmCallback Callback, void* UserData);
ZOR_EXPORT int32_t ZORAudio_SetStatusCallback(TZORAudioStatusCallback Callback, void* UserData);
ZOR_EXPORT int32_t ZORAudio_GetLevels(float* PeakLeft, float* PeakRight, float* RmsLeftDbfs,
                                      float* RmsRightDbfs);
ZOR_EXPORT int32_t ZORAudio_GetState(int32_t* State);
// The GetLastError exports share one signature across the modules, which lets the lists give them
// the single loader type TGetLastErrorFn. Changing the parameters of one means changing the
// others, or giving that one a type of its own.
ZOR_EXPORT int32_t ZORAudio_GetLastError(char16_t* MsgBuf, uint32_t MaxChars);

// X is a macro parameter, so nothing is generated until a caller passes its own macro. Passing one
// that expands to "Type Field;" makes the first entry "TAudioInitializeFn AudioInitialize;", and
// one that expands to "+1" makes the list sum to 15. Entries have no separator between them, so
// the passed macro must supply its own semicolon or comma. Every line but the last needs its
// backslash, and a // comment inside would swallow the entries after it, since lines are joined
// before comments are removed.
#define ZOR_AUDIO_EXPORTS(X)                                                         \
    X(TAudioInitializeFn, AudioInitialize, ZORAudio_Initialize)                      \
    X(TAudioShutdownFn, AudioShutdown, ZORAudio_Shutdown)                            \
    X(TAudioGetDeviceCountFn, AudioGetDeviceCount, ZORAudio_GetDeviceCount)          \
    X(TAudioGetDeviceInfoFn, AudioGetDeviceInfo, ZORAudio_GetDeviceInfo)             \
    X(TAudioGetInputCountFn, AudioGetInputCount, ZORAudio_GetInputCount)             \
    X(TAudioGetInputInfoFn, AudioGetInputInfo, ZORAudio_GetInputInfo)                \
    X(TAudioValidateDeviceFn, AudioValidateDevice, ZORAudio_ValidateDevice)          \
    X(TAudioStartCaptureFn, AudioStartCapture, ZORAudio_StartCapture)                \
    X(TAudioStopCaptureFn, AudioStopCapture, ZORAudio_StopCapture)                   \
    X(TAudioCancelReconnectFn, AudioCancelReconnect, ZORAudio_CancelReconnect)       \
    X(TAudioSetPcmCallbackFn, AudioSetPcmCallback, ZORAudio_SetPcmCallback)          \
    X(TAudioSetStatusCallbackFn, AudioSetStatusCallback, ZORAudio_SetStatusCallback) \
    X(TAudioGetLevelsFn, AudioGetLevels, ZORAudio_GetLevels)                         \
    X(TAudioGetStateFn, AudioGetState, ZORAudio_GetState)                            \
    X(TGetLastErrorFn, AudioGetLastError, ZORAudio_GetLastError)

// Recorder module
ZOR_EXPORT int32_t ZORRec_Initialize(const char16_t* BassLibFolder);
ZOR_EXPORT int32_t ZORRec_Shutdown();
// ZORLoud_ConfigureSlot takes the same TZORRecorderConfig, so a change to that struct's layout
// reaches the recorder, the loudness module and the caller at once.
ZOR_EXPORT int32_t ZORRec_ConfigureSlot(int32_t SlotIndex, const TZORRecorderConfig* Config);
// SampleRate is 16 bits wide and holds at most 65535. 44100 and 48000 fit, but 96000 would
// silently arrive as 30464 (96000 - 65536).
ZOR_EXPORT int32_t ZORRec_StartAll(uint16_t SampleRate, uint16_t Channels,
                                   uint16_t BitsPerSample);
ZOR_EXPORT int32_t ZORRec_StopAll(int32_t ReasonCode);
// The call carries no format, so the bytes can only be read by the one given to ZORRec_StartAll.
// ByteLen counts bytes, not samples or frames: 10 ms of 48000 Hz stereo 16-bit audio is 480 frames
// of 4 bytes, so 1920.
ZOR_EXPORT int32_t ZORRec_PushPcm(const void* Data, uint32_t ByteLen);
ZOR_EXPORT int32_t ZORRec_GetSlotStatus(int32_t SlotIndex, TZORRecorderSlotStatus* Status);
ZOR_EXPORT int32_t ZORRec_SetEventCallback(TZORRecorderEventCallback Callback, void* UserData);
ZOR_EXPORT int32_t ZORRec_GetLastError(char16_t* MsgBuf, uint32_t MaxChars);

// Where a macro turns the entries into struct fields, their order here becomes the struct's
// layout. Moving or inserting an entry shifts the later fields, so code sharing such a struct has
// to be rebuilt together.
#define ZOR_RECORDER_EXPORTS(X)                                             \
    X(TRecInitializeFn, RecInitialize, ZORRec_Initialize)                   \
    X(TRecShutdownFn, RecShutdown, ZORRec_Shutdown)                         \
    X(TRecConfigureSlotFn, RecConfigureSlot, ZORRec_ConfigureSlot)          \
    X(TRecStartAllFn, RecStartAll, ZORRec_StartAll)                         \
    X(TRecStopAllFn, RecStopAll, ZORRec_StopAll)                            \
    X(TRecPushPcmFn, RecPushPcm, ZORRec_PushPcm)                            \
    X(TRecGetSlotStatusFn, RecGetSlotStatus, ZORRec_GetSlotStatus)          \
    X(TRecSetEventCallbackFn, RecSetEventCallback, ZORRec_SetEventCallback) \
    X(TGetLastErrorFn, RecGetLastError, ZORRec_GetLastError)

// Detector module
ZOR_EXPORT int32_t ZORDet_Configure(ZORBool Enabled, float ThresholdDbfs,
                                    int32_t ToleranceSeconds);
ZOR_EXPORT int32_t ZORDet_Reset();
// Unlike ZORRec_PushPcm, each call states its own format, so no start call has to set one
// beforehand. The 16-bit limit on SampleRate applies here too.
ZOR_EXPORT int32_t ZORDet_ProcessPcm(const void* Data, uint32_t ByteLen, uint16_t SampleRate,
                                     uint16_t Channels, uint16_t BitsPerSample);
ZOR_EXPORT int32_t ZORDet_SetEventCallback(TZORDetectorEventCallback Callback, void* UserData);
ZOR_EXPORT int32_t ZORDet_GetState(float* CurrentRmsDbfs, int32_t* SilentSeconds,
                                   ZORBool* IsAlertActive);
ZOR_EXPORT int32_t ZORDet_GetLastError(char16_t* MsgBuf, uint32_t MaxChars);

// This list has no Initialize or Shutdown entry, and neither has the update list, so generic code
// over the lists cannot assume that a module offers them.
#define ZOR_DETECTOR_EXPORTS(X)                                             \
    X(TDetConfigureFn, DetConfigure, ZORDet_Configure)                      \
    X(TDetResetFn, DetReset, ZORDet_Reset)                                  \
    X(TDetProcessPcmFn, DetProcessPcm, ZORDet_ProcessPcm)                   \
    X(TDetSetEventCallbackFn, DetSetEventCallback, ZORDet_SetEventCallback) \
    X(TDetGetStateFn, DetGetState, ZORDet_GetState)                         \
    X(TGetLastErrorFn, DetGetLastError, ZORDet_GetLastError)

// History module
ZOR_EXPORT int32_t ZORHist_Initialize(const char16_t* HistoryFilePath);
// Text crosses the interface as char16_t, so a literal needs the u prefix and a std::string has to
// be converted first.
ZOR_EXPORT int32_t ZORHist_Log(const char16_t* MessageText);
ZOR_EXPORT int32_t ZORHist_Shutdown();
ZOR_EXPORT int32_t ZORHist_GetLastError(char16_t* MsgBuf, uint32_t MaxChars);

// The field HistInit binds ZORHist_Initialize: names in the three columns do not follow from one
// another by a fixed rule, which is why each entry spells out all three instead of pasting them
// together.
#define ZOR_HISTORY_EXPORTS(X)                                 \
    X(THistInitFn, HistInit, ZORHist_Initialize)               \
    X(THistLogFn, HistLog, ZORHist_Log)                        \
    X(THistShutdownFn, HistShutdown, ZORHist_Shutdown)         \
    X(TGetLastErrorFn, HistGetLastError, ZORHist_GetLastError)

// System module
ZOR_EXPORT int32_t ZORSys_AcquireSingleInstance(const char16_t* MutexName,
                                                const char16_t* WindowClassName,
                                                uint32_t RestoreMsg, ZORBool* AlreadyRunning);
// Takes no handle, and the acquiring call returns none, so whatever has to be released is state
// the module keeps itself.
ZOR_EXPORT int32_t ZORSys_ReleaseSingleInstance();
ZOR_EXPORT int32_t ZORSys_InitTray(ZORWindowHandle OwnerWnd, uint32_t CallbackMsg,
                                   const char16_t* InitialTip);
ZOR_EXPORT int32_t ZORSys_UpdateTray(int32_t State, const char16_t* Tip);
ZOR_EXPORT int32_t ZORSys_ShowNotification(const char16_t* Title, const char16_t* MessageText,
                                           int32_t IconType);
ZOR_EXPORT int32_t ZORSys_RemoveTray();
ZOR_EXPORT int32_t ZORSys_SetAutoStartWindows(ZORBool Enabled, const char16_t* ExePath);
ZOR_EXPORT int32_t ZORSys_IsAutoStartWindows(ZORBool* Enabled);
ZOR_EXPORT int32_t ZORSys_GetLastError(char16_t* MsgBuf, uint32_t MaxChars);

// The compiler does not catch every mix-up here. SysReleaseSingleInstance and SysRemoveTray have
// prototypes of the same shape, so swapping their exports would still type-check and bind the
// wrong function.
#define ZOR_SYSTEM_EXPORTS(X)                                                              \
    X(TSysAcquireSingleInstanceFn, SysAcquireSingleInstance, ZORSys_AcquireSingleInstance) \
    X(TSysReleaseSingleInstanceFn, SysReleaseSingleInstance, ZORSys_ReleaseSingleInstance) \
    X(TSysInitTrayFn, SysInitTray, ZORSys_InitTray)                                        \
    X(TSysUpdateTrayFn, SysUpdateTray, ZORSys_UpdateTray)                                  \
    X(TSysShowNotificationFn, SysShowNotification, ZORSys_ShowNotification)                \
    X(TSysRemoveTrayFn, SysRemoveTray, ZORSys_RemoveTray)                                  \
    X(TSysSetAutoStartFn, SysSetAutoStartWindows, ZORSys_SetAutoStartWindows)              \
    X(TSysIsAutoStartFn, SysIsAutoStartWindows, ZORSys_IsAutoStartWindows)                 \
    X(TGetLastErrorFn, SysGetLastError, ZORSys_GetLastError)

// Update module
ZOR_EXPORT int32_t ZORUpd_CheckVersion(const char16_t* ManifestUrl, uint16_t CurMajor,
                                       uint16_t CurMinor, uint16_t CurPatch,
                                       TZORUpdateInfo* Info);
// The progress callback and its UserData belong to this one call, in contrast to the
// Set...Callback exports, which register theirs separately.
ZOR_EXPORT int32_t ZORUpd_DownloadPackage(const char16_t* DownloadUrl, const char16_t* DestFile,
                                          const char16_t* ExpectedSha256,
                                          TZORDownloadProgressCallback ProgressCb,
                                          void* UserData);
// The verdict has its own out-parameter, so a caller has to read IsValid as well as the return
// value.
ZOR_EXPORT int32_t ZORUpd_VerifySha256(const char16_t* FilePath, const char16_t* ExpectedSha256,
                                       ZORBool* IsValid);
// Four adjacent parameters share one string type, so arguments in the wrong order compile without
// a warning.
ZOR_EXPORT int32_t ZORUpd_LaunchUpdater(const char16_t* UpdaterExePath,
                                        const char16_t* PackagePath, const char16_t* InstallDir,
                                        const char16_t* MainExeName, uint32_t MainPid);
ZOR_EXPORT int32_t ZORUpd_GetLastError(char16_t* MsgBuf, uint32_t MaxChars);

#define ZOR_UPDATE_EXPORTS(X)                                            \
    X(TUpdCheckVersionFn, UpdCheckVersion, ZORUpd_CheckVersion)          \
    X(TUpdDownloadPackageFn, UpdDownloadPackage, ZORUpd_DownloadPackage) \
    X(TUpdVerifySha256Fn, UpdVerifySha256, ZORUpd_VerifySha256)          \
    X(TUpdLaunchUpdaterFn, UpdLaunchUpdater, ZORUpd_LaunchUpdater)       \
    X(TGetLastErrorFn, UpdGetLastError, ZORUpd_GetLastError)

// Loudness module (optional: the program records without it)
ZOR_EXPORT int32_t ZORLoud_ConfigureSlot(int32_t SlotIndex, const TZORRecorderConfig* Config);
ZOR_EXPORT int32_t ZORLoud_Configure(float SilenceThresholdDbfs);
// Fixes the format for ZORLoud_PushPcm, which passes only bytes.
ZOR_EXPORT int32_t ZORLoud_Start(uint16_t SampleRate, uint16_t Channels, uint16_t BitsPerSample);
ZOR_EXPORT int32_t ZORLoud_Stop();
ZOR_EXPORT int32_t ZORLoud_PushPcm(const void* Data, uint32_t ByteLen);
ZOR_EXPORT int32_t ZORLoud_RecorderEvent(int32_t SlotIndex, int32_t EventCode,
                                         const char16_t* DetailText);
// MeasuredFrames is 64 bits wide because a signed 32-bit count at 48000 frames a second would
// overflow after about 12.4 hours (2147483647 / 48000 = 44739 seconds).
ZOR_EXPORT int32_t ZORLoud_GetState(ZORBool* IsMeasuring, float* ShortTermLufs,
                                    float* SegmentLufs, int64_t* MeasuredFrames);
ZOR_EXPORT int32_t ZORLoud_SetEventCallback(TZORLoudnessEventCallback Callback, void* UserData);
ZOR_EXPORT int32_t ZORLoud_Shutdown();
ZOR_EXPORT int32_t ZORLoud_GetLastError(char16_t* MsgBuf, uint32_t MaxChars);

// Since the program can run without this module, code that binds this list has to accept its
// fields staying unbound, and callers must check for that before calling through them.
#define ZOR_LOUDNESS_EXPORTS(X)                                                \
    X(TLoudConfigureSlotFn, LoudConfigureSlot, ZORLoud_ConfigureSlot)          \
    X(TLoudConfigureFn, LoudConfigure, ZORLoud_Configure)                      \
    X(TLoudStartFn, LoudStart, ZORLoud_Start)                                  \
    X(TLoudStopFn, LoudStop, ZORLoud_Stop)                                     \
    X(TLoudPushPcmFn, LoudPushPcm, ZORLoud_PushPcm)                            \
    X(TLoudRecorderEventFn, LoudRecorderEvent, ZORLoud_RecorderEvent)          \
    X(TLoudGetStateFn, LoudGetState, ZORLoud_GetState)                         \
    X(TLoudSetEventCallbackFn, LoudSetEventCallback, ZORLoud_SetEventCallback) \
    X(TLoudShutdownFn, LoudShutdown, ZORLoud_Shutdown)                         \
    X(TGetLastErrorFn, LoudGetLastError, ZORLoud_GetLastError)
