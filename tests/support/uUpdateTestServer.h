// The local HTTP(S) server of the update tests (update_test_server.py: files, statuses, a
// stall, redirects, a slow drip) and a certificate authority made for the test run, which
// the tests trust through CURL_CA_BUNDLE. Target zor_test_update_server.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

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
            const std::string script = ZOR_TEST_UPDATE_SERVER;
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
    std::ofstream(Dir / "server.ext", std::ios::binary | std::ios::trunc) << "basicConstraints=CA:FALSE\n"
                                                                          "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                                                          "extendedKeyUsage=serverAuth\n";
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
