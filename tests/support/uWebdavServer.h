// A real archive destination for tests: `rclone serve webdav` of a scratch folder on a
// loopback port, with the rclone config file that names it "arquivo"; stopped and started
// again on the same port to play a dead uplink.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "uChildProcess.h"
#include "uLoopbackPorts.h"

// `rclone serve webdav` of a scratch folder on a loopback port, and the rclone config file
// that names it "arquivo".
class TWebdavServer {
public:
    explicit TWebdavServer(const std::filesystem::path& Scratch)
        : FRoot(Scratch / "servidor"), FConfig(Scratch / "rclone.conf"), FPort(FreeLoopbackPort())
    {
        std::filesystem::create_directories(FRoot);
        std::ofstream(FConfig) << "[arquivo]\ntype = webdav\nurl = http://127.0.0.1:" << FPort
                               << "/\nvendor = other\n";
    }
    bool Start()
    {
        if (!FProcess.Start({"rclone", "serve", "webdav", "--config", FConfig.string(), "--addr",
                             "127.0.0.1:" + std::to_string(FPort), FRoot.string()}))
            return false;
        return WaitFor([this] { return Accepts(FPort) || !FProcess.IsRunning(); }, 15000) && FProcess.IsRunning();
    }
    void Stop()
    {
        FProcess.Stop();
        WaitFor([this] { return !Accepts(FPort); }, 5000);
    }
    // What the server holds under the remote path Path ("emissora/rec1").
    std::filesystem::path Folder(const std::string& Path) const { return FRoot / Path; }
    const std::filesystem::path& Config() const { return FConfig; }

private:
    template <class F> static bool WaitFor(F Done, int TimeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
        while (!Done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::filesystem::path FRoot;
    std::filesystem::path FConfig;
    int FPort;
    TZORChildProcess FProcess;
};
