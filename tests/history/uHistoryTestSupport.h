// Loads the built ZOR_History.so from the program folder and gives the tests its exports,
// a private scratch folder and whole-file reads.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "uScratchFolder.h"
#include "uTestFiles.h"
#include "uZORContracts.h"
#include "uZORModuleClient.h"
#include "uZORStrings.h"

struct THistoryApi : TZORModuleClient<TZORHistoryExports> {
    // One module for the whole test program, loaded by the first test that needs it.
    static THistoryApi& Get()
    {
        static THistoryApi api;
        return api;
    }

    int32_t Init(const std::string& Utf8Path) { return HistInit(Utf8ToUtf16(Utf8Path).c_str()); }
    int32_t LogText(const std::string& Utf8Text) { return HistLog(Utf8ToUtf16(Utf8Text).c_str()); }

    // Last error as UTF-8, code in Code.
    std::string LastError(int32_t* Code = nullptr)
    {
        char16_t buf[1024] = {};
        const int32_t code = HistGetLastError(buf, 1024);
        if (Code)
            *Code = code;
        return Utf16ToUtf8(buf);
    }
};

inline void WriteAll(const std::string& Path, const std::string& Bytes)
{
    std::ofstream(Path, std::ios::binary) << Bytes;
}
