// The updater's command line: "--pid", "--package", "--installdir" and "--exe", each
// followed by its value.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Value following the first argument equal to Name without regard to case; empty when the
// option is missing or is the last argument. Args excludes the program name.
std::string ReadOption(const std::vector<std::string>& Args, std::string_view Name);

// A process id of decimal digits only, else 0 (no wait).
pid_t ParseProcessId(std::string_view Text);
