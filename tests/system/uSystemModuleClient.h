// Loads the built ZOR_System.so from the program folder with the module client, plus small
// helpers the system tests share (scratch folders, reading the last error).
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "uScratchFolder.h"
#include "uZORModuleClient.h"
#include "uZORStrings.h"

struct TSystemModule : TZORModuleClient<TZORSystemExports> {
    TSystemModule() : TZORModuleClient(ZOR_TEST_APPDIR) {}

    // The last error text as UTF-8.
    std::string LastText() const
    {
        char16_t buf[512] = {};
        SysGetLastError(buf, 512);
        return Utf16ToUtf8(buf);
    }
    int32_t LastCode() const { return SysGetLastError(nullptr, 0); }
};
