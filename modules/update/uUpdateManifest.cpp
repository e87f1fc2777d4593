// Manifest parsing and version rules of the update client.
#include "uUpdateManifest.h"

#include <nlohmann/json.hpp>
#include <type_traits>

#include "uZORContracts.h"
#include "uZORErrors.h"
#include "uZORStrings.h"

namespace {

bool ParseVersionPiece(std::string_view Piece, uint16_t& Out)
{
    if (Piece.empty())
        return false;
    uint32_t value = 0;
    for (char c : Piece) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535)
            return false;
    }
    Out = static_cast<uint16_t>(value);
    return true;
}

// A member's text; anything but a JSON string counts as absent (a number such as 1.10
// would otherwise read back as "1.1").
bool ReadText(const nlohmann::json& Object, const char* Name, std::string& Out)
{
    const auto it = Object.find(Name);
    if (it == Object.end() || !it->is_string())
        return false;
    Out = it->get<std::string>();
    return true;
}

TManifestCheck Failure(int32_t Code, std::string Message)
{
    TManifestCheck r;
    r.Code = Code;
    r.Message = std::move(Message);
    return r;
}

// The site page is opened by the desktop, so only a web page is passed on: a local file or
// another program's scheme (file:, javascript:) counts as no page. Blanks around it are
// ignored here as the main program ignores them.
bool IsWebAddress(std::string_view Url)
{
    const std::string trimmed = TrimBlanks(Url);
    return StartsWithAscii(trimmed, "http://") || StartsWithAscii(trimmed, "https://");
}

// Whether Text goes into a UTF-16 field of Field's size whole: the copy would silently cut
// a longer text, and a NUL would end it early, so the record would carry another address
// than the manifest's.
template <typename TField>
bool FitsField(std::string_view Text)
{
    constexpr size_t capacity = std::extent_v<TField> - 1;
    return Text.find('\0') == std::string_view::npos && Utf8ToUtf16(Text).size() <= capacity;
}

} // namespace

bool ParseVersionText(std::string_view Text, TZORVersion& Out)
{
    const std::string trimmed = TrimBlanks(Text);
    std::string_view rest = trimmed;
    std::string_view pieces[3];
    size_t count = 0;
    while (count < 3) {
        const size_t dot = rest.find('.');
        pieces[count++] = rest.substr(0, dot);
        if (dot == std::string_view::npos) {
            rest = {};
            break;
        }
        rest.remove_prefix(dot + 1); // "1.2." goes on to an empty third piece
    }
    if (count < 2)
        return false;
    TZORVersion v;
    if (!ParseVersionPiece(pieces[0], v.Major) || !ParseVersionPiece(pieces[1], v.Minor))
        return false;
    if (count == 3 && !ParseVersionPiece(pieces[2], v.Patch))
        return false;
    Out = v;
    return true;
}

int CompareVersions(const TZORVersion& A, const TZORVersion& B)
{
    if (A.Major != B.Major)
        return A.Major < B.Major ? -1 : 1;
    if (A.Minor != B.Minor)
        return A.Minor < B.Minor ? -1 : 1;
    if (A.Patch != B.Patch)
        return A.Patch < B.Patch ? -1 : 1;
    return 0;
}

bool IsLowerHexSha256(std::string_view Text)
{
    if (Text.size() != 64)
        return false;
    for (char c : Text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

TManifestCheck EvaluateManifest(std::string_view Body, const TZORVersion& Current)
{
    // Invalid UTF-8 becomes U+FFFD, as a lenient decoder would, instead of failing the parse.
    const std::string text = IsValidUtf8(Body) ? std::string(Body) : Utf16ToUtf8(Utf8ToUtf16(Body));
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object())
        return Failure(ERR_UPDATE_BAD_RESPONSE, "Formato inválido no arquivo de versão do servidor.");

    std::string versionText;
    if (!ReadText(doc, "version", versionText))
        return Failure(ERR_UPDATE_BAD_RESPONSE,
                       "Campo \"version\" ausente no manifesto de atualização.");
    TManifestCheck r;
    if (!ParseVersionText(versionText, r.Latest))
        return Failure(ERR_UPDATE_BAD_RESPONSE, "Número de versão inválido no servidor: " + versionText);

    std::string value;
    if (ReadText(doc, "download_url", value))
        r.DownloadUrl = TrimBlanks(value);
    if (ReadText(doc, "site_url", value) && IsWebAddress(value))
        r.SiteUrl = value;
    if (ReadText(doc, "sha256", value))
        r.Sha256 = AsciiLower(TrimBlanks(value));
    r.LatestText = StrFormat("%d.%d.%d", r.Latest.Major, r.Latest.Minor, r.Latest.Patch);
    if (!FitsField<decltype(TZORUpdateInfo::LatestVersionStr)>(r.LatestText) ||
        !FitsField<decltype(TZORUpdateInfo::DownloadUrl)>(r.DownloadUrl) ||
        !FitsField<decltype(TZORUpdateInfo::SiteUrl)>(r.SiteUrl) ||
        !FitsField<decltype(TZORUpdateInfo::ExpectedSha256)>(r.Sha256))
        return Failure(ERR_UPDATE_BAD_RESPONSE, "Formato inválido no arquivo de versão do servidor.");

    r.UpdateAvailable = CompareVersions(r.Latest, Current) > 0;
    // An equal or older version is not offered, so its addresses are not checked.
    if (r.UpdateAvailable) {
        if (!StartsWithAscii(r.DownloadUrl, "https://"))
            return Failure(ERR_UPDATE_BAD_RESPONSE, "O manifesto de atualização deve informar uma "
                                                    "URL de download segura (https).");
        if (!IsLowerHexSha256(r.Sha256))
            return Failure(ERR_UPDATE_BAD_RESPONSE,
                           "O manifesto de atualização não contém um SHA-256 válido "
                           "(64 caracteres hexadecimais).");
    }
    return r;
}
