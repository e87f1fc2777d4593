// Command-line reading of the updater.
#include "uUpdaterOptions.h"

#include <charconv>
#include <cstdint>

#include "uZORStrings.h"

std::string ReadOption(const std::vector<std::string>& Args, std::string_view Name)
{
    for (size_t i = 0; i + 1 < Args.size(); ++i)
        if (SameTextAscii(Args[i], Name))
            return Args[i + 1];
    return {};
}

pid_t ParseProcessId(std::string_view Text)
{
    if (Text.empty())
        return 0;
    for (char c : Text)
        if (c < '0' || c > '9')
            return 0; // also refuses "-1", which kill() and friends read as "every process"
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (ec != std::errc() || end != Text.data() + Text.size())
        return 0;
    return static_cast<pid_t>(value);
}
