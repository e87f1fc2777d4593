// The update manifest: version numbers and the rules that decide whether a published
// version is offered. Pure functions over the response body, so they can be tested and
// fuzzed without a network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TZORVersion {
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Patch = 0;
};

// "major.minor" or "major.minor.patch" (later pieces ignored), each 0..65535, digits only,
// after trimming blanks. False for anything else.
bool ParseVersionText(std::string_view Text, TZORVersion& Out);
// <0, 0, >0 as A is older than, equal to or newer than B.
int CompareVersions(const TZORVersion& A, const TZORVersion& B);

// Exactly 64 characters 0-9 / a-f.
bool IsLowerHexSha256(std::string_view Text);

// Outcome of checking one manifest body against the running version.
struct TManifestCheck {
    int32_t Code = 0;         // 0, or the error code
    std::string Message;      // UTF-8 error text when Code != 0
    TZORVersion Latest;
    bool UpdateAvailable = false;
    std::string LatestText;   // "%d.%d.%d"
    std::string DownloadUrl;  // trimmed
    std::string SiteUrl;      // as given, or empty when it is not an http or https address
    std::string Sha256;       // trimmed, lower case
};

// Body is the raw response body, read as UTF-8 whatever the server declared. Every text of
// a successful check fits its field of TZORUpdateInfo whole (no NUL, fewer UTF-16 units than
// the field holds); a manifest with a text that would be cut is refused as invalid.
TManifestCheck EvaluateManifest(std::string_view Body, const TZORVersion& Current);
