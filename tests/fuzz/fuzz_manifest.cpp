// libFuzzer target: the update manifest parser and the version rules, with the invariants
// the update client relies on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "uFuzzRequire.h"
#include "uUpdateManifest.h"
#include "uZORStrings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view body(reinterpret_cast<const char*>(Data), Size);
    const TZORVersion running{1, 0, 2};
    const TManifestCheck r = EvaluateManifest(body, running);
    if (r.Code == 0) {
        Require(r.Message.empty());
        Require(r.UpdateAvailable == (CompareVersions(r.Latest, running) > 0));
        if (r.UpdateAvailable) {
            // A newer version is only ever offered with a secure address and a usable digest.
            Require(AsciiLower(r.DownloadUrl.substr(0, 8)) == "https://");
            Require(IsLowerHexSha256(r.Sha256));
        }
    } else {
        Require(r.Code < 0 && !r.Message.empty() && IsValidUtf8(r.Message));
    }

    // A version that parses prints back to a text that parses to the same numbers.
    TZORVersion v;
    if (ParseVersionText(body, v)) {
        TZORVersion again;
        const std::string printed = StrFormat("%d.%d.%d", v.Major, v.Minor, v.Patch);
        Require(ParseVersionText(printed, again) && CompareVersions(v, again) == 0);
    }
    return 0;
}
