// Test support for ZORUpdater: packages built with libzip, an installation folder with a
// stand-in main program that records each start, and a run of the built updater with a
// private temporary folder and its standard error captured.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "uTestFiles.h"

namespace fs = std::filesystem;

inline void WriteText(const fs::path& Path, const std::string& Text)
{
    fs::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text;
}

// One package entry: a file, a folder (Name ending in "/"), or a file with Unix mode bits
// (e.g. a link: S_IFLNK | 0777).
struct TZipEntry {
    std::string Name;
    std::string Content;
    uint32_t UnixMode = 0; // 0: no Unix attributes recorded
};

inline bool BuildZip(const fs::path& Path, const std::vector<TZipEntry>& Entries)
{
    fs::create_directories(Path.parent_path());
    int error = 0;
    zip_t* zip = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    bool ok = true;
    for (const TZipEntry& e : Entries) {
        zip_int64_t index;
        if (!e.Name.empty() && e.Name.back() == '/') {
            index = zip_dir_add(zip, e.Name.substr(0, e.Name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* src = zip_source_buffer(zip, e.Content.data(), e.Content.size(), 0);
            index = src ? zip_file_add(zip, e.Name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0 && src)
                zip_source_free(src);
        }
        if (index < 0) {
            ADD_FAILURE() << "cannot add " << e.Name << ": " << zip_strerror(zip);
            ok = false;
            continue;
        }
        if (e.UnixMode)
            zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             e.UnixMode << 16);
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return false;
    }
    return ok;
}

// The stand-in main program: appends "<Version> args=<n> cwd=<folder>" to started.log.
inline std::string FakeMainProgram(const std::string& Version)
{
    return "#!/bin/sh\necho \"" + Version + " args=$# cwd=$(pwd)\" >> \"$(dirname \"$0\")/started.log\"\n";
}

struct TUpdaterRun {
    int ExitCode = -1;
    std::string Stderr;
    std::chrono::milliseconds Elapsed{0};
};

// A scratch area with an installation folder and a private temporary folder.
class TUpdaterSandbox {
public:
    explicit TUpdaterSandbox(const std::string& Name)
    {
        Root = fs::path(ZOR_TEST_BINDIR) / "scratch" / (Name + "-" + std::to_string(getpid()));
        fs::remove_all(Root);
        InstallDir = Root / "install";
        Runtime = Root / "runtime";
        Work = Runtime / "ZORVigil_Update";
        fs::create_directories(InstallDir);
        fs::create_directories(Work);
        fs::permissions(Runtime, fs::perms::owner_all);
        Package = Work / "ZORVigil_1.0.3.zip";
        WriteText(InstallDir / "ZORVigil", FakeMainProgram("v1"));
        fs::permissions(InstallDir / "ZORVigil", fs::perms::owner_all);
    }
    ~TUpdaterSandbox()
    {
        std::error_code ec;
        fs::remove_all(Root, ec);
    }
    TUpdaterSandbox(const TUpdaterSandbox&) = delete;
    TUpdaterSandbox& operator=(const TUpdaterSandbox&) = delete;

    std::vector<std::string> StandardArgs(const std::string& Pid = "0") const
    {
        return {"--pid", Pid, "--package", Package.string(), "--installdir", InstallDir.string(), "--exe",
                "ZORVigil"};
    }

    // Runs the built updater; Env entries "NAME=value" are added to a clean environment.
    TUpdaterRun Run(const std::vector<std::string>& Args, const std::vector<std::string>& Env = {}) const
    {
        const std::string program = std::string(ZOR_TEST_APPDIR) + "/ZORUpdater";
        const fs::path errFile = Root / "stderr.txt";
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + Runtime.string()};
        env.insert(env.end(), Env.begin(), Env.end());
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : Args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        TUpdaterRun run;
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        int status = 0;
        for (int i = 0; i < 1200; ++i) { // 60 s at most
            if (waitpid(pid, &status, WNOHANG) == pid) {
                run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (run.ExitCode < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            ADD_FAILURE() << "updater did not end";
        }
        run.Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        run.Stderr = ReadFileBytes(errFile);
        return run;
    }

    // The stand-in program's start records, after a bounded wait for Count of them.
    std::string WaitForStarts(size_t Count = 1) const
    {
        const fs::path log = InstallDir / "started.log";
        for (int i = 0; i < 200; ++i) {
            const std::string text = ReadFileBytes(log);
            size_t lines = 0;
            for (char c : text)
                lines += c == '\n';
            if (lines >= Count)
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return ReadFileBytes(log);
    }

    // Whether the program was started, given a short grace period for a detached start.
    bool ProgramStarted() const
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return fs::exists(InstallDir / "started.log");
    }

    fs::path Root, InstallDir, Runtime, Work, Package;
};

inline const std::string kFailureBox =
    "ZOR Ravelo \u2014 Erro na Atualização: Falha ao instalar atualização. A versão anterior foi restaurada.\r\n";
