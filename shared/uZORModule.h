// What every module library shares beyond the records: the exception guard that keeps
// C++ exceptions from crossing an export.
//
// Module lifetime pattern (each module's main source, ZOR_DEFINE_MODULE_LIFETIME):
//   - module-wide objects (last-error holder, locks, state) are heap objects created when the
//     library is loaded and freed when it is unloaded, after the module's shutdown export;
//     static objects with non-trivial destructors are avoided, as their order relative to
//     the library's destructor function at dlclose is not fixed.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

#include "uZORErrorBuffer.h"
#include "uZORErrors.h"
#include "uZORExports.h"

// Runs Body (returning the export's code); an escaping exception becomes the general
// internal error, so nothing but the code crosses the module boundary.
template <class Body>
int32_t ZORGuarded(TZORLastErrorHolder* Holder, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        try {
            if (Holder)
                return Holder->Fail(ERR_INTERNAL, u"Erro interno inesperado.");
        } catch (...) {
        }
        return ERR_INTERNAL;
    }
}

// Defines the library's load and unload functions in the order every module keeps: at load
// the last-error holder Holder first, then Load() (the module's state); at unload Unload()
// first (the module's shutdown, its state freed), then the holder, so the shutdown can still
// report through it.
#define ZOR_DEFINE_MODULE_LIFETIME(Holder, Load, Unload)                                  \
    __attribute__((constructor)) void ZORModuleLoaded()                                   \
    {                                                                                     \
        Holder = new TZORLastErrorHolder();                                               \
        Load();                                                                           \
    }                                                                                     \
    __attribute__((destructor)) void ZORModuleUnloaded()                                  \
    {                                                                                     \
        Unload();                                                                         \
        delete Holder;                                                                    \
        Holder = nullptr;                                                                 \
    }

// Defines ZOR_GetModuleInfo and <Prefix>_GetLastError for a module whose last-error holder
// is the pointer Holder (null outside the library's lifetime, when the export reports 0).
#define ZOR_DEFINE_MODULE_IDENTITY(Prefix, ModuleIdValue, Holder)                         \
    ZOR_EXPORT ZORBool ZOR_GetModuleInfo(TZORModuleInfo* Info)                            \
    {                                                                                     \
        return FillModuleInfo(Info, ModuleIdValue);                                       \
    }                                                                                     \
    ZOR_EXPORT int32_t Prefix##_GetLastError(char16_t* MsgBuf, uint32_t MaxChars)         \
    {                                                                                     \
        return (Holder) ? (Holder)->CopyLastError(MsgBuf, MaxChars) : ERR_OK;             \
    }
