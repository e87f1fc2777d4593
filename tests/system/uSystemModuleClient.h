// Loads the built ZOR_System.so from the program folder with the module client, plus small
// helpers the system tests share (scratch folders, reading the last error).
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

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

// A fresh folder under /tmp, removed with its content at the end.
class TScratchFolder {
public:
    TScratchFolder()
    {
        char tmpl[] = "/tmp/zor-system-test-XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made)
            throw std::runtime_error("mkdtemp failed");
        FPath = made;
    }
    ~TScratchFolder()
    {
        const std::string cmd = "rm -rf '" + FPath + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};
