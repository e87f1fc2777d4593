// Manifest texts on their way into the update record: never cut, never an unsafe page.
#include <gtest/gtest.h>

#include "uUpdateManifest.h"
#include "uZORErrors.h"
#include "uZORStrings.h"

namespace {

// Builds small JSON manifests as strings, hands them to EvaluateManifest with 1.0.2 as the running
// version, and checks the returned code, message and text fields. The first test works on both
// sides of the length limits, counted in UTF-16 units: one unit under passes whole, the limit
// itself is refused instead of being shortened. The second test shows which site_url values come
// through and which are emptied without failing the manifest. The tests share only constants, so
// they can run in any order.
const TZORVersion kRunning{1, 0, 2};
const std::string kDigest(64, 'a');
const std::string kInvalid = "Formato inválido no arquivo de versão do servidor.";

// A JSON string member; Value is inserted as written, escapes included.
std::string Member(const std::string& Name, const std::string& Value)
{
    // The leading comma means a member can only follow an earlier one, so bodies start with the
    // version and the caller adds the closing brace.
    return ", \"" + Name + "\": \"" + Value + "\"";
}

// An https address of exactly Units UTF-16 units, padded with Pad (one or two units each).
std::string AddressOfUnits(size_t Units, const std::string& Pad = "a")
{
    std::string url = "https://h/";
    // Tries the next Pad before adding it, so the text can't overshoot. The base is 10 units: for
    // 1024 units a two-unit Pad fits exactly 507 times, and the address ends in a surrogate pair.
    while (Utf8ToUtf16(url + Pad).size() <= Units)
        url += Pad;
    // Runs only when a two-unit Pad leaves one unit over: for 1023 units, 506 pairs make 1022 and
    // one "a" completes it.
    while (Utf8ToUtf16(url).size() < Units)
        url += "a";
    return url;
}

TEST(ManifestFields, TextsThatTheRecordWouldCutAreRefused)
{
    // Rows built on the newer version need a valid address and digest to return 0. Rows on the
    // older one skip those rules, so a refusal there comes from the length or NUL check alone;
    // that is why 127 times 'z' passes as a digest.
    const std::string newer = R"({"version": "1.0.3")", older = R"({"version": "1.0.1")";
    const std::string digest = Member("sha256", kDigest);
    const std::string emoji = "\xF0\x9F\x8E\xB5"; // two UTF-16 units
    const struct {
        const char* What;
        std::string Body;
        int32_t Code;
    } cases[] = {
        {"address of 1023 units", newer + Member("download_url", AddressOfUnits(1023)) + digest + "}", 0},
        {"address of 1024 units", newer + Member("download_url", AddressOfUnits(1024)) + digest + "}",
         ERR_UPDATE_BAD_RESPONSE},
        {"1023 units in more bytes", newer + Member("download_url", AddressOfUnits(1023, "é")) + digest + "}", 0},
        {"1024 units ending in a pair", newer + Member("download_url", AddressOfUnits(1024, emoji)) + digest + "}",
         ERR_UPDATE_BAD_RESPONSE},
        {"blanks around 1023 units", newer + Member("download_url", "  " + AddressOfUnits(1023) + "  ") + digest + "}",
         0},
        {"address of an older version", older + Member("download_url", AddressOfUnits(1024)) + "}",
         ERR_UPDATE_BAD_RESPONSE},
        {"NUL in the address", newer + Member("download_url", "https://h/p.zip\\u0000.exe") + digest + "}",
         ERR_UPDATE_BAD_RESPONSE},
        {"site of 1023 units", newer + Member("download_url", "https://h/p.zip") + digest +
                                   Member("site_url", AddressOfUnits(1023)) + "}", 0},
        {"site of 1024 units", newer + Member("download_url", "https://h/p.zip") + digest +
                                   Member("site_url", AddressOfUnits(1024)) + "}", ERR_UPDATE_BAD_RESPONSE},
        {"NUL in the site", older + Member("site_url", "https://h/\\u0000javascript:x") + "}",
         ERR_UPDATE_BAD_RESPONSE},
        {"digest of 127 units", older + Member("sha256", std::string(127, 'z')) + "}", 0},
        {"digest of 128 units", older + Member("sha256", std::string(128, 'z')) + "}", ERR_UPDATE_BAD_RESPONSE},
        {"NUL in the digest", older + Member("sha256", "ab\\u0000cd") + "}", ERR_UPDATE_BAD_RESPONSE},
        {"highest version text", R"({"version": "65535.65535.65535")" + Member("download_url", "https://h/p.zip") +
                                     digest + "}", 0},
    };
    for (const auto& c : cases) {
        const TManifestCheck r = EvaluateManifest(c.Body, kRunning);
        EXPECT_EQ(r.Code, c.Code) << c.What;
        if (c.Code != 0) {
            EXPECT_EQ(r.Message, kInvalid) << c.What;
            // A refused manifest is judged by its code and message only; its other fields are not
            // looked at.
            continue;
        }
        // What is offered is what the manifest says, whole.
        EXPECT_LE(Utf8ToUtf16(r.DownloadUrl).size(), 1023u) << c.What;
        // Rebuilding the text from the parsed numbers shows that none was cut. The longest case,
        // 65535.65535.65535, has 17 characters, well within 31.
        EXPECT_EQ(r.LatestText, StrFormat("%d.%d.%d", r.Latest.Major, r.Latest.Minor, r.Latest.Patch)) << c.What;
        EXPECT_LE(r.LatestText.size(), 31u) << c.What;
    }
    const TManifestCheck whole =
        EvaluateManifest(newer + Member("download_url", AddressOfUnits(1023)) + digest + "}", kRunning);
    // The size check in the loop would miss altered text of the right length, so one address at
    // the limit is compared in full.
    EXPECT_EQ(whole.DownloadUrl, AddressOfUnits(1023));
}

// The manifest version equals the running one, so no download address or digest is needed and
// site_url is the only thing tested. A rejected page still gives code 0 with an empty SiteUrl,
// unlike one that is too long or holds a NUL.
TEST(ManifestFields, SitePageOnlyWhenItIsAWebAddress)
{
    const std::pair<std::string, std::string> cases[] = {
        {"https://h/s", "https://h/s"},
        {"HTTP://h/s", "HTTP://h/s"},
        {"hTtPs://h/s", "hTtPs://h/s"},
        {" https://h/s ", " https://h/s "}, // passed on as given
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {" JavaScript:alert(1)", ""},
        {"ftp://h/s", ""},
        {"httpx://h/s", ""},
        {"http:/h/s", ""},
        {"//h/s", ""},
        {"h/s", ""},
        {"", ""},
    };
    for (const auto& [site, passed] : cases) {
        const std::string body = R"({"version": "1.0.2")" + Member("site_url", site) + "}";
        const TManifestCheck r = EvaluateManifest(body, kRunning);
        EXPECT_EQ(r.Code, 0) << site << ": " << r.Message;
        EXPECT_EQ(r.SiteUrl, passed) << site;
    }
}

} // namespace
