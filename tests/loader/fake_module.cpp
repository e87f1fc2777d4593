// A stand-in module library for the loader tests. One source, built into several
// libraries whose compile definitions choose the identity it reports and which exports it
// lacks. It exports every module's functions; the shutdown-type calls append their name to
// the file named by ZOR_FAKE_LOG so the tests can check the unload order.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "uZORExports.h"

#ifndef FAKE_MODULE_ID
#error FAKE_MODULE_ID must be defined
#endif
#ifndef FAKE_ABI
// Applies when the build sets no version of its own: the library then reports the version of the
// header it was compiled with, which the loader accepts. Defining FAKE_ABI in the build gives a
// mismatching library.
#define FAKE_ABI MODULE_ABI_VERSION
#endif

namespace {
// Returns 0 even when nothing could be written, so an export can log its name and report success
// in one statement.
int32_t Record(const char* call)
{
    // The variable is read at each call, not at load time, so a test can point the log at its own
    // folder. When it is unset, nothing is recorded.
    if (const char* log = std::getenv("ZOR_FAKE_LOG")) {
        // Each library built from this source has its own copy of this function. Appending and
        // closing on each call lets them all share one file, keeps the lines in call order, and
        // flushes them so a test can read them at once.
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\n", call);
            std::fclose(f);
        }
    }
    return 0;
}
} // namespace

#ifndef FAKE_NO_INFO
// Info must point to a writable record, as it is filled without a null check. Building with
// FAKE_NO_INFO leaves the export out, so looking it up fails.
ZOR_EXPORT ZORBool ZOR_GetModuleInfo(TZORModuleInfo* Info)
{
    std::memset(Info, 0, sizeof(*Info));
    Info->StructSize = sizeof(TZORModuleInfo);
    Info->AbiVersion = FAKE_ABI;
    Info->ModuleId = FAKE_MODULE_ID;
#ifdef FAKE_INFO_FALSE
    // The record is already filled with a valid identity here, so a loader has nothing but the
    // return value to tell it that the information must be refused.
    return ZOR_FALSE;
#else
    return ZOR_TRUE;
#endif
}
#endif

ZOR_EXPORT int32_t ZORHist_Initialize(const char16_t*) { return 0; }
ZOR_EXPORT int32_t ZORHist_Log(const char16_t*) { return 0; }
ZOR_EXPORT int32_t ZORHist_Shutdown() { return Record("ZORHist_Shutdown"); }
#ifndef FAKE_NO_HIST_LASTERROR
// FAKE_NO_HIST_LASTERROR removes this single export, giving a library that passes the identity
// checks and then fails while its functions are being bound.
ZOR_EXPORT int32_t ZORHist_GetLastError(char16_t* MsgBuf, uint32_t MaxChars)
{
    // The accented letter makes the reader's conversion from UTF-16 to UTF-8 matter; plain ASCII
    // would hide a wrong one.
    CopyToWideBuffer(u"falha do histórico", MsgBuf, MaxChars);
    return -9;
}
#endif

// The output flag is left untouched, so a caller that reads it after the 0 result sees whatever it
// held before.
ZOR_EXPORT int32_t ZORSys_AcquireSingleInstance(const char16_t*, const char16_t*, uint32_t,
                                                ZORBool*) { return 0; }
ZOR_EXPORT int32_t ZORSys_ReleaseSingleInstance() { return Record("ZORSys_ReleaseSingleInstance"); }
ZOR_EXPORT int32_t ZORSys_InitTray(ZORWindowHandle, uint32_t, const char16_t*) { return 0; }
ZOR_EXPORT int32_t ZORSys_UpdateTray(int32_t, const char16_t*) { return 0; }
ZOR_EXPORT int32_t ZORSys_ShowNotification(const char16_t*, const char16_t*, int32_t) { return 0; }
ZOR_EXPORT int32_t ZORSys_RemoveTray() { return Record("ZORSys_RemoveTray"); }
ZOR_EXPORT int32_t ZORSys_SetAutoStartWindows(ZORBool, const char16_t*) { return 0; }
ZOR_EXPORT int32_t ZORSys_IsAutoStartWindows(ZORBool*) { return 0; }
// Reports 0 without writing a terminator, so the caller has to clear its buffer first to read an
// empty text.
ZOR_EXPORT int32_t ZORSys_GetLastError(char16_t*, uint32_t) { return 0; }

ZOR_EXPORT int32_t ZORDet_Configure(ZORBool, float, int32_t) { return 0; }
// Recorded although no expected unload list contains it: those lists are compared whole, so a call
// made during unload would show up as an extra line.
ZOR_EXPORT int32_t ZORDet_Reset() { return Record("ZORDet_Reset"); }
ZOR_EXPORT int32_t ZORDet_ProcessPcm(const void*, uint32_t, uint16_t, uint16_t, uint16_t) { return 0; }
ZOR_EXPORT int32_t ZORDet_SetEventCallback(TZORDetectorEventCallback, void*) { return 0; }
ZOR_EXPORT int32_t ZORDet_GetState(float*, int32_t*, ZORBool*) { return 0; }
ZOR_EXPORT int32_t ZORDet_GetLastError(char16_t*, uint32_t) { return 0; }

ZOR_EXPORT int32_t ZORAudio_Initialize(const char16_t*) { return 0; }
ZOR_EXPORT int32_t ZORAudio_Shutdown() { return Record("ZORAudio_Shutdown"); }
ZOR_EXPORT int32_t ZORAudio_GetDeviceCount(int32_t*) { return 0; }
ZOR_EXPORT int32_t ZORAudio_GetDeviceInfo(int32_t, char16_t*, uint32_t, ZORBool*, ZORBool*) { return 0; }
ZOR_EXPORT int32_t ZORAudio_GetInputCount(int32_t, int32_t*) { return 0; }
ZOR_EXPORT int32_t ZORAudio_GetInputInfo(int32_t, int32_t, char16_t*, uint32_t, ZORBool*) { return 0; }
ZOR_EXPORT int32_t ZORAudio_ValidateDevice(int32_t, int32_t) { return 0; }
ZOR_EXPORT int32_t ZORAudio_StartCapture(int32_t, int32_t, ZORBool) { return 0; }
ZOR_EXPORT int32_t ZORAudio_StopCapture(ZORBool) { return Record("ZORAudio_StopCapture"); }
ZOR_EXPORT int32_t ZORAudio_CancelReconnect() { return 0; }
ZOR_EXPORT int32_t ZORAudio_SetPcmCallback(TZORPcmCallback, void*) { return 0; }
ZOR_EXPORT int32_t ZORAudio_SetStatusCallback(TZORAudioStatusCallback, void*) { return 0; }
ZOR_EXPORT int32_t ZORAudio_GetLevels(float*, float*, float*, float*) { return 0; }
ZOR_EXPORT int32_t ZORAudio_GetState(int32_t*) { return 0; }
ZOR_EXPORT int32_t ZORAudio_GetLastError(char16_t*, uint32_t) { return 0; }

ZOR_EXPORT int32_t ZORRec_Initialize(const char16_t*) { return 0; }
ZOR_EXPORT int32_t ZORRec_Shutdown() { return Record("ZORRec_Shutdown"); }
ZOR_EXPORT int32_t ZORRec_ConfigureSlot(int32_t, const TZORRecorderConfig*) { return 0; }
ZOR_EXPORT int32_t ZORRec_StartAll(uint16_t, uint16_t, uint16_t) { return 0; }
// Like ZORAudio_StopCapture, this leaves a line that the unload lists do not have, so unloading
// must go straight to the shutdown calls.
ZOR_EXPORT int32_t ZORRec_StopAll(int32_t) { return Record("ZORRec_StopAll"); }
ZOR_EXPORT int32_t ZORRec_PushPcm(const void*, uint32_t) { return 0; }
ZOR_EXPORT int32_t ZORRec_GetSlotStatus(int32_t, TZORRecorderSlotStatus*) { return 0; }
ZOR_EXPORT int32_t ZORRec_SetEventCallback(TZORRecorderEventCallback, void*) { return 0; }
ZOR_EXPORT int32_t ZORRec_GetLastError(char16_t*, uint32_t) { return 0; }

ZOR_EXPORT int32_t ZORUpd_CheckVersion(const char16_t*, uint16_t, uint16_t, uint16_t,
                                       TZORUpdateInfo*) { return 0; }
ZOR_EXPORT int32_t ZORUpd_DownloadPackage(const char16_t*, const char16_t*, const char16_t*,
                                          TZORDownloadProgressCallback, void*) { return 0; }
ZOR_EXPORT int32_t ZORUpd_VerifySha256(const char16_t*, const char16_t*, ZORBool*) { return 0; }
ZOR_EXPORT int32_t ZORUpd_LaunchUpdater(const char16_t*, const char16_t*, const char16_t*,
                                        const char16_t*, uint32_t) { return Record("ZORUpd_LaunchUpdater"); }
ZOR_EXPORT int32_t ZORUpd_GetLastError(char16_t*, uint32_t) { return 0; }

// These are exported by the builds that pose as other modules too. A detector library put in the
// loudness place therefore has every function the loader looks for, and its identifier alone gives
// it away.
ZOR_EXPORT int32_t ZORLoud_ConfigureSlot(int32_t, const TZORRecorderConfig*) { return 0; }
ZOR_EXPORT int32_t ZORLoud_Configure(float) { return 0; }
ZOR_EXPORT int32_t ZORLoud_Start(uint16_t, uint16_t, uint16_t) { return 0; }
// Not recorded, unlike ZORRec_StopAll, so a call to it leaves no trace in the log.
ZOR_EXPORT int32_t ZORLoud_Stop() { return 0; }
ZOR_EXPORT int32_t ZORLoud_PushPcm(const void*, uint32_t) { return 0; }
ZOR_EXPORT int32_t ZORLoud_RecorderEvent(int32_t, int32_t, const char16_t*) { return 0; }
ZOR_EXPORT int32_t ZORLoud_GetState(ZORBool*, float*, float*, int64_t*) { return 0; }
ZOR_EXPORT int32_t ZORLoud_SetEventCallback(TZORLoudnessEventCallback, void*) { return 0; }
ZOR_EXPORT int32_t ZORLoud_Shutdown() { return Record("ZORLoud_Shutdown"); }
ZOR_EXPORT int32_t ZORLoud_GetLastError(char16_t*, uint32_t) { return 0; }
