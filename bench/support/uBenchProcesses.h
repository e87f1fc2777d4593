// Child processes of the benchmarks: commands started at once with the same PCM on their
// standard input, and the callgrind prefix that counts a command's instructions.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

// User plus system seconds of a usage record; a steady clock in seconds.
double CpuSeconds(const rusage& U);
double Now();

struct TChildRun {
    bool Ok = false;
    double Cpu = 0;  // seconds of this child alone (user + system)
    double Wall = 0; // seconds from the start of the set to this child's end
};

// Starts every command at once, each with Frames frames of Loop (stereo, played round) written
// to its standard input by a thread of its own; standard output and error go to /dev/null, or
// the error of command i to StderrFiles[i] when that is given and not empty. Ok means exit
// status 0. Wall receives the time of the whole set.
std::vector<TChildRun> RunAtOnce(const std::vector<std::vector<std::string>>& Commands,
                                 const std::vector<int16_t>& Loop, int64_t Frames, double& Wall,
                                 const std::vector<std::string>& StderrFiles = {});

// Command run under callgrind, its counts written to OutFile.
std::vector<std::string> UnderCallgrind(const std::string& OutFile, const std::vector<std::string>& Command);

// Instructions counted in a callgrind output file; 0 when it cannot be read.
uint64_t CallgrindInstructions(const std::string& OutFile);
