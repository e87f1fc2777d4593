// "ZORVigil --extrair": the clip of a recorder's folder from the command line, with no
// window, no module and no single-instance lock, so it runs beside a recording window or
// service without disturbing either (it only reads their folder and configuracao.ini).
//
//   ZORVigil --extrair (--rec N | --pasta DIR) --de "AAAA-MM-DD HH:MM:SS"
//            --ate "AAAA-MM-DD HH:MM:SS" --saida ARQUIVO.mp3
//
// Progress goes to standard error while a long clip is written, the summary to standard
// output at the end. Exit codes below.
#pragma once

#include <string>
#include <vector>

#include "uClipTimes.h"
#include "uController.h"

inline constexpr int kExtractExitOk = 0;
inline constexpr int kExtractExitFailed = 1;       // no recording in the range, or any failure
inline constexpr int kExtractExitBadArguments = 2;

struct TExtractArguments {
    int Recorder = 0;    // 1..3, or 0 with Folder
    std::string Folder;  // --pasta
    TLocalDateTime From{}, To{};
    std::string Output;
};

// Reads the arguments after the program name; false with a Portuguese Error for anything
// missing, repeated, unknown or malformed, or an end not after the start.
bool ParseExtractArguments(const std::vector<std::string>& Args, TExtractArguments& Out, std::string& Error);

// Runs the command; returns the exit code.
int RunExtractCommand(int argc, char** argv, const TZORAppPaths& Paths);
