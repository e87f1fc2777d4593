// What "ZORVigil --version" and "ZORVigil --help" print. The program answers both before it
// loads a module or asks for the single-instance lock, so they work without a display and
// never reach a copy that is running (the install script asks an installed copy its version
// this way). No widget and no module here.
#pragma once

#include <string>

enum class TZORInfoRequest {
    None,
    Version, // "--version"
    Help,    // "--help" or "-h"
};

// Help when "--help" or "-h" is among the arguments after the program name, else Version when
// "--version" is, else None; the flags are matched like the program's others (uCommandLine.h).
TZORInfoRequest InfoRequest(int argc, char** argv);

// "ZOR Ravelo <major>.<minor>.<patch>" and a line break.
std::string VersionText();
// The usage in Portuguese: the window, "--winstart", "--servico", these two options and the
// environment variables the program reads.
std::string UsageText();
