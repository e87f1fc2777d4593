// Loads the built ZOR_History.so from the program folder and gives the tests its exports,
// a private scratch folder and whole-file reads.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "uZORContracts.h"
#include "uZORExports.h"
#include "uZORStrings.h"

struct THistoryApi {
    void* Handle = nullptr;
    decltype(&ZOR_GetModuleInfo) GetModuleInfo = nullptr;
    decltype(&ZORHist_Initialize) Initialize = nullptr;
    decltype(&ZORHist_Log) Log = nullptr;
    decltype(&ZORHist_Shutdown) Shutdown = nullptr;
    decltype(&ZORHist_GetLastError) GetLastError = nullptr;

    static THistoryApi& Get()
    {
        static THistoryApi api;
        return api;
    }

    template <class Fn>
    void Bind(Fn& Field, const char* Name)
    {
        Field = reinterpret_cast<Fn>(dlsym(Handle, Name));
        ASSERT_NE(Field, nullptr) << "missing export " << Name;
    }

    void Load()
    {
        if (Handle)
            return;
        const std::string path = std::string(ZOR_TEST_APPDIR) + "/ZOR_History.so";
        Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(Handle, nullptr) << dlerror();
        Bind(GetModuleInfo, "ZOR_GetModuleInfo");
        Bind(Initialize, "ZORHist_Initialize");
        Bind(Log, "ZORHist_Log");
        Bind(Shutdown, "ZORHist_Shutdown");
        Bind(GetLastError, "ZORHist_GetLastError");
    }

    int32_t Init(const std::string& Utf8Path) { return Initialize(Utf8ToUtf16(Utf8Path).c_str()); }
    int32_t LogText(const std::string& Utf8Text) { return Log(Utf8ToUtf16(Utf8Text).c_str()); }

    // Last error as UTF-8, code in Code.
    std::string LastError(int32_t* Code = nullptr)
    {
        char16_t buf[1024] = {};
        const int32_t code = GetLastError(buf, 1024);
        if (Code)
            *Code = code;
        return Utf16ToUtf8(buf);
    }
};

// A fresh folder below the test's build folder, removed afterwards.
class TScratchFolder {
public:
    TScratchFolder()
    {
        std::string tmpl = std::string(ZOR_TEST_BINDIR) + "/scratch-XXXXXX";
        FPath = mkdtemp(tmpl.data());
    }
    ~TScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

inline std::string ReadAll(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& Path, const std::string& Bytes)
{
    std::ofstream(Path, std::ios::binary) << Bytes;
}
