// What every module library shares beyond the records: the exception guard that keeps
// C++ exceptions from crossing an export.
//
// Module lifetime pattern (each module's main source):
//   - module-wide objects (last-error holder, locks, state) are heap objects created in a
//     function marked __attribute__((constructor)) and freed in one marked
//     __attribute__((destructor)), which first runs the module's shutdown export;
//     static objects with non-trivial destructors are avoided, as their order relative to
//     the destructor function at dlclose is not fixed.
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
