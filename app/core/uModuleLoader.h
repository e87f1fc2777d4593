// TZORModules: loads the six module libraries from the program folder, checks each one's
// identity and interface version, binds every export the program uses, and unloads them
// in a fixed order with their shutdown calls. The rest of the program reaches the modules
// only through this object's fields.
//
// The loudness record (ZOR_Loudness.so) is loaded, checked and bound the same way, after
// the six, but it is optional: its failure is one line of its own (LoudnessLoadError) and
// leaves LoadedOk alone, so an installation without it (an update that could not bring its
// system library, a copied older folder) still records, and says what it lacks.
#pragma once

#include <string>
#include <vector>

#include "uZORContracts.h"
#include "uZORLibrary.h"
#include "uZORModuleBinding.h"

// Function-pointer types of the bound exports, taken from the one declaration of each.
#define ZOR_LOADER_FN_TYPE(Type, Field, Export) using Type = decltype(&::Export);
ZOR_HISTORY_EXPORTS(ZOR_LOADER_FN_TYPE)
ZOR_SYSTEM_EXPORTS(ZOR_LOADER_FN_TYPE)
ZOR_DETECTOR_EXPORTS(ZOR_LOADER_FN_TYPE)
ZOR_AUDIO_EXPORTS(ZOR_LOADER_FN_TYPE)
ZOR_RECORDER_EXPORTS(ZOR_LOADER_FN_TYPE)
ZOR_UPDATE_EXPORTS(ZOR_LOADER_FN_TYPE)
ZOR_LOUDNESS_EXPORTS(ZOR_LOADER_FN_TYPE)
#undef ZOR_LOADER_FN_TYPE
using TGetModuleInfoFn = decltype(&ZOR_GetModuleInfo);

class TZORPcmRouter;

// The function-pointer fields come from the per-module records, in load order; each is
// null until bound.
class TZORModules : public TZORHistoryExports,
                    public TZORSystemExports,
                    public TZORDetectorExports,
                    public TZORAudioExports,
                    public TZORRecorderExports,
                    public TZORUpdateExports,
                    public TZORLoudnessExports {
public:
    TZORModules();
    virtual ~TZORModules();
    TZORModules(const TZORModules&) = delete;
    TZORModules& operator=(const TZORModules&) = delete;

    bool LoadAll(const std::string& AppDir);
    void UnloadAll();
    std::string GetErrorSummary() const;
    static std::string GetLastErrorText(TGetLastErrorFn Fn);
    bool CanUseSystemModule() const;
    bool CanUseHistoryModule() const;
    // The loudness module loaded, verified and fully bound.
    bool CanUseLoudnessModule() const { return FLoudnessOk; }
    // Its one line when it did not ("ZOR_Loudness.so: módulo ausente (...)."), else empty.
    const std::string& LoudnessLoadError() const { return FLoudnessError; }
    bool LoadedOk() const { return FLoadedOk; }
    // Forgets the update module without closing it: a worker still inside it at exit keeps
    // its code mapped until the process ends. UnloadAll then leaves it alone.
    void LeaveUpdateModuleLoaded() { FHUpdate.Release(); }
    // The PCM router bound to these modules (TZORPcmRouter::Bind): UnloadAll unbinds it
    // first, so no block is passed to a library on its way out.
    void AttachPcmRouter(TZORPcmRouter* Router) { FPcmRouter = Router; }

    // Library handles; empty = not loaded.
    TZORLibrary FHHistory;
    TZORLibrary FHSystem;
    TZORLibrary FHDetector;
    TZORLibrary FHAudio;
    TZORLibrary FHRecorder;
    TZORLibrary FHUpdate;
    TZORLibrary FHLoudness;
    bool FLoadedOk = false;
    bool FLoudnessOk = false;
    std::string FLoudnessError;
    std::vector<std::string> FLoadErrors;

private:
    bool LoadModule(const std::string& AppDir, const char* FileName, int32_t ExpectedId, TZORLibrary& Handle,
                    std::vector<std::string>& Errors);
    template <class Exports>
    bool LoadAndBind(const std::string& AppDir, TZORLibrary& Handle, std::vector<std::string>& Errors);
    void ClearPointers();
    TZORPcmRouter* FPcmRouter = nullptr;
};
