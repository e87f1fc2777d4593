// The program's command-line flags: each is one exact word, its ASCII letters in any case
// ("--winstart=1" is another argument).
#pragma once

#include <string_view>

// Started by the desktop session (the autostart entry passes it).
inline constexpr char kWinStartFlag[] = "--winstart";
// The window-less service.
inline constexpr char kServiceFlag[] = "--servico";
// Write a clip of a recorder's folder and end (uExtractCommand.h).
inline constexpr char kExtractFlag[] = "--extrair";
// Print the version or the usage and end, before anything else (uProgramUsage.h).
inline constexpr char kVersionFlag[] = "--version";
inline constexpr char kHelpFlag[] = "--help";
inline constexpr char kHelpShortFlag[] = "-h";

// True when an argument after the program name is Flag.
bool HasCommandLineFlag(int argc, char** argv, std::string_view Flag);
