// What the archive tests share: a scratch folder, recordings with chosen names and contents,
// and a real rclone WebDAV server on loopback with an rclone config that names it "arquivo",
// stopped and started again on the same port to play a dead uplink.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "uChildProcess.h"
#include "uTestFiles.h"

namespace fs = std::filesystem;

class TArchiveScratch {
public:
    TArchiveScratch()
    {
        std::string tmpl = (fs::temp_directory_path() / "zor-archive-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr)
            FPath = tmpl;
    }
    ~TArchiveScratch()
    {
        std::error_code ec;
        if (!FPath.empty())
            fs::remove_all(FPath, ec);
    }
    TArchiveScratch(const TArchiveScratch&) = delete;
    TArchiveScratch& operator=(const TArchiveScratch&) = delete;
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

// Bytes that differ from file to file, so a mixed-up copy is seen.
inline std::string SegmentBytes(size_t Size, unsigned Seed)
{
    std::mt19937 random(Seed);
    std::string bytes(Size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

inline void WriteSegment(const fs::path& Folder, const std::string& Name, const std::string& Bytes)
{
    fs::create_directories(Folder);
    std::ofstream(Folder / Name, std::ios::binary) << Bytes;
}

// A loopback port nobody listens on now.
inline int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

inline bool Accepts(int Port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

template <class F> bool PollUntil(F Done, int TimeoutMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (Done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Done();
}

// `rclone serve webdav` of a scratch folder on a loopback port, and the rclone config file
// that names it "arquivo".
class TWebdavServer {
public:
    explicit TWebdavServer(const fs::path& Scratch)
        : FRoot(Scratch / "servidor"), FConfig(Scratch / "rclone.conf"), FPort(FreeLoopbackPort())
    {
        fs::create_directories(FRoot);
        std::ofstream(FConfig) << "[arquivo]\ntype = webdav\nurl = http://127.0.0.1:" << FPort
                               << "/\nvendor = other\n";
    }
    bool Start()
    {
        if (!FProcess.Start({"rclone", "serve", "webdav", "--config", FConfig.string(), "--addr",
                             "127.0.0.1:" + std::to_string(FPort), FRoot.string()}))
            return false;
        return PollUntil([this] { return Accepts(FPort) || !FProcess.IsRunning(); }, 15000) && FProcess.IsRunning();
    }
    void Stop()
    {
        FProcess.Stop();
        PollUntil([this] { return !Accepts(FPort); }, 5000);
    }
    // What the server holds under the remote path Path ("emissora/rec1").
    fs::path Folder(const std::string& Path) const { return FRoot / Path; }
    const fs::path& Config() const { return FConfig; }

private:
    fs::path FRoot;
    fs::path FConfig;
    int FPort;
    TZORChildProcess FProcess;
};
