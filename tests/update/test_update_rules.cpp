// Version numbers, manifest rules and curl's error texts of the update client, without a network.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "uCurlErrorText.h"
#include "uUpdateManifest.h"
#include "uZORErrors.h"

namespace {

// 64 hexadecimal digits, the shape a digest must have to be accepted; the failing rows vary its
// length, characters or type.
const std::string kDigest(64, 'a');
// The manifest rows are built around this version: 1.0.1 is older, 1.0.2 is equal and 1.0.3 is the
// update.
const TZORVersion kRunning{1, 0, 2};

// Expected is compared for valid texts alone; refused rows leave it empty, and what the parser
// leaves in its output then is not checked.
struct TVersionCase {
    const char* Text;
    bool Valid;
    TZORVersion Expected;
};

TEST(VersionText, ParsesTwoOrThreeNumbersAndRefusesTheRest)
{
    const TVersionCase cases[] = {
        {"1.2", true, {1, 2, 0}},        {"1.2.3", true, {1, 2, 3}},
        {"1.2.3.9", true, {1, 2, 3}},    {" 1.0.3 ", true, {1, 0, 3}},
        {"65535.0.65535", true, {65535, 0, 65535}},
        {"01.002.3", true, {1, 2, 3}},   {"1.2.3.", true, {1, 2, 3}},
        {"1", false, {}},                {"1..2", false, {}},
        {"1.x", false, {}},              {"-1.0.0", false, {}},
        {"70000.0.0", false, {}},        {"1.65536", false, {}},
        {"1.2.", false, {}},             {"", false, {}},
        {".1.2", false, {}},             {"1.+2", false, {}},
        {"1. 2", false, {}},             {"99999999999999999999.1", false, {}},
    };
    for (const TVersionCase& c : cases) {
        // Starting from 7.7.7 shows that the parser writes all three parts: for "1.2" a patch left
        // untouched would stay 7 instead of becoming 0.
        TZORVersion v{7, 7, 7};
        EXPECT_EQ(ParseVersionText(c.Text, v), c.Valid) << c.Text;
        if (c.Valid) {
            EXPECT_EQ(v.Major, c.Expected.Major) << c.Text;
            EXPECT_EQ(v.Minor, c.Expected.Minor) << c.Text;
            EXPECT_EQ(v.Patch, c.Expected.Patch) << c.Text;
        }
    }
}

TEST(VersionText, ComparesPartByPartAsNumbers)
{
    EXPECT_GT(CompareVersions({2, 0, 0}, {1, 9, 9}), 0);
    // As text "10" sorts before "9"; this row fails if the parts are compared as strings.
    EXPECT_GT(CompareVersions({1, 10, 0}, {1, 9, 0}), 0);
    EXPECT_LT(CompareVersions({1, 0, 1}, {1, 0, 2}), 0);
    EXPECT_EQ(CompareVersions({1, 0, 2}, {1, 0, 2}), 0);
    EXPECT_GT(CompareVersions({0, 0, 65535}, {0, 0, 65534}), 0);
}

struct TManifestCase {
    std::string Body;
    int32_t Code;
    std::string Message; // expected text when Code != 0
};

// The rows also fix the order of the checks: a 1.0.3 manifest with neither address nor digest gets
// the address message, so the address is judged first. Both are required just for a version newer
// than the running one.
TEST(Manifest, ErrorsAndTheirTexts)
{
    const std::string https = "O manifesto de atualização deve informar uma URL de download segura (https).";
    const std::string sha = "O manifesto de atualização não contém um SHA-256 válido (64 caracteres hexadecimais).";
    const std::string format = "Formato inválido no arquivo de versão do servidor.";
    // A valid address for the rows in which the digest alone is at fault.
    const std::string url = R"("download_url": "https://x/p.zip")";
    // The version must be a string at the top level of an object. The number 1.10 counts as
    // absent, since as a number it equals 1.1, and a version nested under "data" is not searched
    // for. The message for an unreadable version quotes the text with its blanks, as in " 1.x ".
    const TManifestCase cases[] = {
        {R"({"version": "1.0.2"})", 0, ""},
        {R"({"version": "1.0.3"})", ERR_UPDATE_BAD_RESPONSE, https},
        {R"({"version": "1.0.3", "download_url": "http://x/p.zip", "sha256": ")" + kDigest + R"("})",
         ERR_UPDATE_BAD_RESPONSE, https},
        {R"({"version": "1.0.3", "download_url": "  HTTPS://x/p.zip ", "sha256": ")" + kDigest + R"("})", 0, ""},
        {R"({"version": "1.0.3", )" + url + R"(})", ERR_UPDATE_BAD_RESPONSE, sha},
        {R"({"version": "1.0.3", )" + url + R"(, "sha256": ")" + std::string(63, 'a') + R"("})",
         ERR_UPDATE_BAD_RESPONSE, sha},
        {R"({"version": "1.0.3", )" + url + R"(, "sha256": ")" + std::string(65, 'a') + R"("})",
         ERR_UPDATE_BAD_RESPONSE, sha},
        {R"({"version": "1.0.3", )" + url + R"(, "sha256": ")" + std::string(63, 'a') + R"(g"})",
         ERR_UPDATE_BAD_RESPONSE, sha},
        {R"({"version": "1.0.3", )" + url + R"(, "sha256": 12})", ERR_UPDATE_BAD_RESPONSE, sha},
        // Older versions are not checked for address or digest.
        {R"({"version": "1.0.1", "download_url": "http://x", "sha256": "zz"})", 0, ""},
        {R"([{"version": "9.0.0"}])", ERR_UPDATE_BAD_RESPONSE, format},
        {"<html>not json</html>", ERR_UPDATE_BAD_RESPONSE, format},
        {"", ERR_UPDATE_BAD_RESPONSE, format},
        {R"("1.0.3")", ERR_UPDATE_BAD_RESPONSE, format},
        {R"({"site_url": "x"})", ERR_UPDATE_BAD_RESPONSE, "Campo \"version\" ausente no manifesto de atualização."},
        {R"({"version": 1.10})", ERR_UPDATE_BAD_RESPONSE, "Campo \"version\" ausente no manifesto de atualização."},
        {R"({"version": " 1.x "})", ERR_UPDATE_BAD_RESPONSE, "Número de versão inválido no servidor:  1.x "},
        {R"({"data": {"version": "1.0.2"}})", ERR_UPDATE_BAD_RESPONSE,
         "Campo \"version\" ausente no manifesto de atualização."},
    };
    for (const TManifestCase& c : cases) {
        const TManifestCheck r = EvaluateManifest(c.Body, kRunning);
        EXPECT_EQ(r.Code, c.Code) << c.Body;
        if (c.Code != 0) {
            EXPECT_EQ(r.Message, c.Message) << c.Body;
        }
    }
}

TEST(Manifest, FieldsAreTrimmedAndTheDigestLowered)
{
    // The body starts with a UTF-8 byte order mark, which must not stop the parser. "2.0" has two
    // parts and becomes 2.0.0, newer than the 1.9.9 passed below.
    const std::string body = "\xEF\xBB\xBF" R"({"version": "2.0", "download_url": "  https://h/p.zip  ",
        "site_url": "  https://h/s  ", "sha256": " )" + std::string(64, 'F') + R"( ", "extra": [1, 2]})";
    const TManifestCheck r = EvaluateManifest(body, TZORVersion{1, 9, 9});
    ASSERT_EQ(r.Code, 0) << r.Message;
    EXPECT_TRUE(r.UpdateAvailable);
    EXPECT_EQ(r.Latest.Major, 2);
    EXPECT_EQ(r.Latest.Minor, 0);
    EXPECT_EQ(r.Latest.Patch, 0);
    EXPECT_EQ(r.DownloadUrl, "https://h/p.zip");
    // Unlike the download address and the digest, the site address comes back with its blanks
    // untouched.
    EXPECT_EQ(r.SiteUrl, "  https://h/s  ");
    EXPECT_EQ(r.Sha256, std::string(64, 'f'));
}

TEST(Manifest, BodyIsReadAsUtf8EvenWhenInvalid)
{
    // A stray Latin-1 byte in an ignored member must not make the manifest unreadable.
    const TManifestCheck r =
        EvaluateManifest("{\"version\": \"1.0.2\", \"site_url\": \"https://h/caf\xE9\"}", kRunning);
    ASSERT_EQ(r.Code, 0) << r.Message;
    // The lone byte E9 is not valid UTF-8 and is replaced by U+FFFD, whose encoding is EF BF BD;
    // the text before it is kept.
    EXPECT_EQ(r.SiteUrl, "https://h/caf\xEF\xBF\xBD");
}

} // namespace

// The result is a Portuguese phrase chosen by the code, followed by curl's text in parentheses.
// The last row has a code without a phrase of its own and gets the general one.
TEST(CurlErrorText, CommonFailuresInPortugueseWithCurlsOwnWords)
{
    const struct {
        CURLcode Code;
        const char* Start;
    } cases[] = {
        {CURLE_COULDNT_CONNECT, "sem conexão com o servidor"},
        {CURLE_COULDNT_RESOLVE_HOST, "nome do servidor não encontrado"},
        {CURLE_OPERATION_TIMEDOUT, "tempo esgotado sem resposta do servidor"},
        {CURLE_PEER_FAILED_VERIFICATION, "certificado do servidor não é confiável"},
        {CURLE_SSL_CONNECT_ERROR, "falha ao estabelecer a conexão segura (TLS)"},
        {CURLE_RECV_ERROR, "conexão interrompida"},
        {CURLE_FILESIZE_EXCEEDED, "resposta maior que o permitido"},
        {CURLE_LDAP_CANNOT_BIND, "falha de comunicação com o servidor"}, // any other
    };
    for (const auto& c : cases) {
        // Taken from the linked curl at run time, so the test does not depend on the wording of
        // one curl release.
        const std::string curl = curl_easy_strerror(c.Code);
        EXPECT_EQ(CurlErrorText(c.Code, curl), std::string(c.Start) + " (" + curl + ")") << c.Code;
    }
    // Without a text from curl the parentheses are left out too, instead of ending in " ()".
    EXPECT_EQ(CurlErrorText(CURLE_COULDNT_RESOLVE_HOST, ""), "nome do servidor não encontrado");
}
