// Test support for the update module: the built ZOR_Update.so with its exports, a local
// HTTP(S) server process, a test certificate authority, scratch folders and digests.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "uZORContracts.h"
#include "uZORExports.h"
#include "uZORStrings.h"

namespace fs = std::filesystem;

struct TUpdateApi {
    void* Handle = nullptr;
    decltype(&ZOR_GetModuleInfo) GetModuleInfo = nullptr;
    decltype(&ZORUpd_CheckVersion) CheckVersion = nullptr;
    decltype(&ZORUpd_DownloadPackage) DownloadPackage = nullptr;
    decltype(&ZORUpd_VerifySha256) VerifySha256 = nullptr;
    decltype(&ZORUpd_LaunchUpdater) LaunchUpdater = nullptr;
    decltype(&ZORUpd_GetLastError) GetLastError = nullptr;

    static TUpdateApi& Get()
    {
        static TUpdateApi api;
        api.Load();
        return api;
    }

    template <class Fn>
    void Bind(Fn& Field, const char* Name)
    {
        Field = reinterpret_cast<Fn>(dlsym(Handle, Name));
        if (!Field)
            ADD_FAILURE() << "missing export " << Name;
    }

    void Load()
    {
        if (Handle)
            return;
        const std::string path = std::string(ZOR_TEST_APPDIR) + "/ZOR_Update.so";
        Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!Handle) {
            ADD_FAILURE() << dlerror();
            return;
        }
        Bind(GetModuleInfo, "ZOR_GetModuleInfo");
        Bind(CheckVersion, "ZORUpd_CheckVersion");
        Bind(DownloadPackage, "ZORUpd_DownloadPackage");
        Bind(VerifySha256, "ZORUpd_VerifySha256");
        Bind(LaunchUpdater, "ZORUpd_LaunchUpdater");
        Bind(GetLastError, "ZORUpd_GetLastError");
    }

    // Last error text as UTF-8.
    std::string LastError()
    {
        char16_t buffer[2048] = {};
        GetLastError(buffer, 2048);
        return Utf16ToUtf8(buffer);
    }
};

inline std::u16string W(const std::string& Utf8) { return Utf8ToUtf16(Utf8); }
inline std::string U8(const char16_t* Field, size_t Max) { return Utf16ToUtf8(WideToString(Field, Max)); }

inline std::string ReadFileText(const fs::path& Path)
{
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

// A fresh folder under the build tree's scratch area, removed at destruction.
struct TScratch {
    fs::path Dir;
    explicit TScratch(const std::string& Name)
    {
        Dir = fs::path(ZOR_TEST_BINDIR) / "scratch" / (Name + "-" + std::to_string(getpid()));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    ~TScratch()
    {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
};

// Clears what could send the tests' requests elsewhere than the local server.
inline void IsolateNetworkEnvironment()
{
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                             "all_proxy", "CURL_CA_BUNDLE"})
        unsetenv(name);
}

// The local server process (update_test_server.py), stopped at destruction.
class TTestServer {
public:
    // Serves Root; with Cert and Key it speaks TLS.
    TTestServer(const fs::path& Root, const std::string& Cert = "", const std::string& Key = "")
    {
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0)
            return;
        FPid = fork();
        if (FPid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            const std::string script = std::string(ZOR_TEST_SRCDIR) + "/update_test_server.py";
            const std::string root = Root.string();
            if (Cert.empty())
                execlp(ZOR_TEST_PYTHON, ZOR_TEST_PYTHON, script.c_str(), root.c_str(), nullptr);
            else
                execlp(ZOR_TEST_PYTHON, ZOR_TEST_PYTHON, script.c_str(), root.c_str(), Cert.c_str(),
                       Key.c_str(), nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        FStdin = in[1];
        // Bounded wait for the "PORT <n>" line.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char buf[64];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, static_cast<size_t>(n));
        }
        close(out[0]);
        if (line.rfind("PORT ", 0) == 0)
            FPort = std::atoi(line.c_str() + 5);
    }
    ~TTestServer()
    {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        if (FStdin >= 0)
            close(FStdin);
    }
    TTestServer(const TTestServer&) = delete;
    TTestServer& operator=(const TTestServer&) = delete;

    int Port() const { return FPort; }
    std::string Url(const std::string& Scheme, const std::string& Path) const
    {
        return Scheme + "://127.0.0.1:" + std::to_string(FPort) + Path;
    }

private:
    pid_t FPid = -1;
    int FStdin = -1;
    int FPort = 0;
};

// A certificate authority made for this test run and a server certificate for 127.0.0.1
// signed by it (openssl command line). Dir must exist.
inline bool MakeTestCertificates(const fs::path& Dir)
{
    const std::string d = Dir.string();
    WriteFileText(Dir / "server.ext", "basicConstraints=CA:FALSE\n"
                                      "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                      "extendedKeyUsage=serverAuth\n");
    const std::string curve = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string commands =
        "cd '" + d + "' && openssl req -x509" + curve +
        " -keyout ca.key -out ca.pem -days 2 -subj '/CN=ZOR Test CA'"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
        " && openssl req" + curve + " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
        " -out server.pem -days 2 -extfile server.ext";
    return std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
}
