// Loads the built ZOR_System.so from the program folder and binds its exports, plus small
// helpers the system tests share (scratch folders, reading the last error).
#pragma once

#include <cstdlib>
#include <dlfcn.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "uZORExports.h"
#include "uZORStrings.h"

struct TSystemModule {
    void* Handle = nullptr;
#define ZOR_SYS_FN(name) decltype(&::name) name = nullptr
    ZOR_SYS_FN(ZORSys_AcquireSingleInstance);
    ZOR_SYS_FN(ZORSys_ReleaseSingleInstance);
    ZOR_SYS_FN(ZORSys_InitTray);
    ZOR_SYS_FN(ZORSys_UpdateTray);
    ZOR_SYS_FN(ZORSys_ShowNotification);
    ZOR_SYS_FN(ZORSys_RemoveTray);
    ZOR_SYS_FN(ZORSys_SetAutoStartWindows);
    ZOR_SYS_FN(ZORSys_IsAutoStartWindows);
    ZOR_SYS_FN(ZORSys_GetLastError);
#undef ZOR_SYS_FN

    TSystemModule()
    {
        const std::string path = std::string(ZOR_TEST_APPDIR) + "/ZOR_System.so";
        Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!Handle)
            throw std::runtime_error(dlerror());
        Bind(ZORSys_AcquireSingleInstance, "ZORSys_AcquireSingleInstance");
        Bind(ZORSys_ReleaseSingleInstance, "ZORSys_ReleaseSingleInstance");
        Bind(ZORSys_InitTray, "ZORSys_InitTray");
        Bind(ZORSys_UpdateTray, "ZORSys_UpdateTray");
        Bind(ZORSys_ShowNotification, "ZORSys_ShowNotification");
        Bind(ZORSys_RemoveTray, "ZORSys_RemoveTray");
        Bind(ZORSys_SetAutoStartWindows, "ZORSys_SetAutoStartWindows");
        Bind(ZORSys_IsAutoStartWindows, "ZORSys_IsAutoStartWindows");
        Bind(ZORSys_GetLastError, "ZORSys_GetLastError");
    }
    ~TSystemModule()
    {
        if (Handle)
            dlclose(Handle);
    }
    TSystemModule(const TSystemModule&) = delete;
    TSystemModule& operator=(const TSystemModule&) = delete;

    // The last error text as UTF-8.
    std::string LastText() const
    {
        char16_t buf[512] = {};
        ZORSys_GetLastError(buf, 512);
        return Utf16ToUtf8(buf);
    }
    int32_t LastCode() const { return ZORSys_GetLastError(nullptr, 0); }

private:
    template <class F>
    void Bind(F& Fn, const char* Name)
    {
        Fn = reinterpret_cast<F>(dlsym(Handle, Name));
        if (!Fn)
            throw std::runtime_error(std::string("missing export ") + Name);
    }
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
