// libFuzzer target: the rules on package entry names. A name that passes must stay inside
// the staging folder whatever it holds.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "uFuzzRequire.h"
#include "uPackageNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view name(reinterpret_cast<const char*>(Data), Size);
    (void)IsNeverInstalled(name);
    if (!IsValidEntryName(name))
        return 0;
    const std::string path = CanonicalEntryPath(name);
    Require(!path.empty());
    Require(path.front() != '/' && path.back() != '/');
    Require(path.find('\\') == std::string::npos && path.find(':') == std::string::npos);
    Require(path.find('\0') == std::string::npos && path.find('\n') == std::string::npos);
    Require(CanonicalEntryPath(path) == path);
    const std::filesystem::path stage = "/stage";
    const std::string joined = (stage / path).lexically_normal().string();
    Require(joined.rfind("/stage/", 0) == 0 && joined.size() > 7);
    return 0;
}
