// What the archive tests share: recordings with chosen names and contents, and a bounded wait.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "uScratchFolder.h"
#include "uTestFiles.h"
#include "uWebdavServer.h"

namespace fs = std::filesystem;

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

