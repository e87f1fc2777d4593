// The audio library layer as the modules see it: bound at run time from the program
// folder's Bibliotecas through the binding, once per test process.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "uBassDynamic.h"

inline std::string LibraryFolder()
{
    return std::string(ZOR_TEST_APPDIR) + "/Bibliotecas";
}

// Core and encoder tables, loaded on first use and kept for the process.
inline const TBassCoreApi& Core()
{
    static TBassCoreApi Api = [] {
        TBassCoreApi A;
        std::string Error;
        if (!LoadCore(LibraryFolder(), A, Error))
            ADD_FAILURE() << Error;
        return A;
    }();
    return Api;
}

inline const TBassEncApi& Enc()
{
    static TBassEncApi Api = [] {
        Core();
        TBassEncApi A;
        std::string Error;
        if (!LoadEncoders(LibraryFolder(), A, Error))
            ADD_FAILURE() << Error;
        return A;
    }();
    return Api;
}
