// Test support for the update module: the built ZOR_Update.so with its exports, scratch
// folders and digests; the local HTTP(S) server and the test CA are uUpdateTestServer.h.
#pragma once

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "uScratchFolder.h"
#include "uTestFiles.h"
#include "uUpdateTestServer.h"
#include "uZORContracts.h"
#include "uZORModuleClient.h"
#include "uZORStrings.h"

namespace fs = std::filesystem;

struct TUpdateApi : TZORModuleClient<TZORUpdateExports> {
    // One module for the whole test program, loaded on first use (a failure is reported).
    static TUpdateApi& Get()
    {
        static TUpdateApi api;
        if (!api.IsLoaded())
            if (const std::string error = api.Load(ZOR_TEST_APPDIR); !error.empty())
                ADD_FAILURE() << error;
        return api;
    }

    // Last error text as UTF-8.
    std::string LastError()
    {
        char16_t buffer[2048] = {};
        UpdGetLastError(buffer, 2048);
        return Utf16ToUtf8(buffer);
    }
};

inline std::u16string W(const std::string& Utf8) { return Utf8ToUtf16(Utf8); }
inline std::string U8(const char16_t* Field, size_t Max) { return Utf16ToUtf8(WideToString(Field, Max)); }

inline void WriteFileText(const fs::path& Path, const std::string& Text)
{
    fs::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text;
}

inline std::string Sha256Hex(const std::string& Data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(Data.data(), Data.size(), digest, &len, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}
