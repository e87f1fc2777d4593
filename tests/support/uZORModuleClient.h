// A module library loaded the way the main program loads it: <program folder>/<file> opened
// through TZORLibrary, then ZOR_GetModuleInfo and every export of the module's record
// (uZORModuleBinding.h, the loader's field names) bound in list order. The tests' per-module
// clients and the benchmarks derive from it or hold one.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "uZORLibrary.h"
#include "uZORModuleBinding.h"

template <class Exports>
class TZORModuleClient : public Exports {
public:
    decltype(&ZOR_GetModuleInfo) GetModuleInfo = nullptr;

    TZORModuleClient() = default;
    // Loads from AppDir at once; throws std::runtime_error with what failed.
    explicit TZORModuleClient(const std::string& AppDir)
    {
        if (const std::string Error = Load(AppDir); !Error.empty())
            throw std::runtime_error(Error);
    }

    // Opens AppDir/<file> and binds every entry; empty on success (or when already loaded),
    // otherwise what failed, with nothing left loaded or bound.
    std::string Load(const std::string& AppDir)
    {
        if (FLibrary)
            return {};
        const std::string Path = ZORJoinPath(AppDir, Exports::FileName);
        switch (FLibrary.Open(Path)) {
        case TZORLibraryOpen::Opened:
            break;
        case TZORLibraryOpen::Missing:
            return "no library at " + Path;
        case TZORLibraryOpen::Failed:
            return "dlopen " + Path + ": " + FLibrary.LoadError();
        }
        TZORBinder Bind(FLibrary);
        if (!Bind("ZOR_GetModuleInfo", GetModuleInfo) || !Exports::BindEntries(Bind)) {
            const std::string Error = "missing export " + std::string(Bind.Missing());
            Unload();
            return Error;
        }
        return {};
    }

    // Closes the library (its unload step runs) and clears every entry.
    void Unload()
    {
        FLibrary.Close();
        static_cast<Exports&>(*this) = Exports{};
        GetModuleInfo = nullptr;
    }

    bool IsLoaded() const { return FLibrary.IsLoaded(); }

private:
    TZORLibrary FLibrary;
};

// Whether the library at Path is mapped in this process now (opened by anyone, not yet
// unloaded); asks without loading it.
inline bool ZORIsLibraryLoaded(const std::string& Path)
{
    void* Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (Handle != nullptr)
        dlclose(Handle);
    return Handle != nullptr;
}
