// Reading a metrics answer in the Prometheus text format the way a test checks it: the value
// of one series by its exact name and labels, and promtool's own check of the whole answer.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

// The value of the sample line that begins with Series followed by a blank ("zorvigil_up",
// "zorvigil_recording{rec=\"REC1\"}"); nullopt when there is none.
inline std::optional<double> MetricValue(std::string_view Text, const std::string& Series)
{
    size_t pos = 0;
    while (pos < Text.size()) {
        const size_t end = std::min(Text.find('\n', pos), Text.size());
        const std::string_view line = Text.substr(pos, end - pos);
        if (line.size() > Series.size() && line.substr(0, Series.size()) == Series && line[Series.size()] == ' ')
            return std::strtod(std::string(line.substr(Series.size() + 1)).c_str(), nullptr);
        pos = end + 1;
    }
    return std::nullopt;
}

// Runs Command with Input on its standard input; its exit code (-1 when it could not run)
// and, in Output, what it printed.
inline int RunWithInput(const std::string& Command, const std::string& Input, std::string& Output)
{
    char path[] = "/tmp/zor-promtool-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return -1;
    ::close(fd);
    std::ofstream(path, std::ios::binary) << Input;
    FILE* p = ::popen((Command + " < " + path + " 2>&1").c_str(), "r");
    Output.clear();
    int code = -1;
    if (p != nullptr) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            Output.append(buffer, n);
        const int status = ::pclose(p);
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::unlink(path);
    return code;
}

// promtool's check of a metrics answer: empty when it passes, else what it said.
inline std::string PromtoolCheckMetrics(const std::string& Answer)
{
    std::string output;
    const int code = RunWithInput("promtool check metrics", Answer, output);
    return code == 0 ? std::string() : "promtool check metrics: code " + std::to_string(code) + ": " + output;
}
