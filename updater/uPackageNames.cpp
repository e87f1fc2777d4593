// Entry-name checks of the updater. Everything here is pure so that it can be fuzzed.
#include "uPackageNames.h"

#include "uZORStrings.h"

namespace {

// Length and every other byte stay as they were, so the checks built on this need to look for "/"
// alone.
std::string Normalised(std::string_view Name)
{
    std::string s(Name);
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

// Decoding first matters for 0x7F-0x9F: "À" is stored as C3 80, and a byte test would mistake its
// 0x80 for a control character. IsValidEntryName runs IsValidUtf8 before calling this.
bool HasControlCharacter(std::string_view Utf8)
{
    for (char16_t u : Utf8ToUtf16(Utf8))
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return true;
    return false;
}

bool EndsWith(std::string_view Text, std::string_view Tail)
{
    return Text.size() >= Tail.size() && Text.substr(Text.size() - Tail.size()) == Tail;
}

} // namespace

bool HasControlByte(std::string_view Bytes)
{
    for (char c : Bytes)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

bool IsValidEntryName(std::string_view Name)
{
    if (Name.empty() || !IsValidUtf8(Name) || HasControlCharacter(Name))
        return false;
    const std::string s = Normalised(Name);
    if (s.front() == '/' || s.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = s.find('/', start);
        const std::string_view piece =
            std::string_view(s).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Only a whole piece counts: "a/../b" and "a\..\b" are refused, while "a..b" passes.
        if (piece == "..")
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // "./" names nothing.
    return !CanonicalEntryPath(Name).empty();
}

std::string CanonicalEntryPath(std::string_view Name)
{
    const std::string s = Normalised(Name);
    std::string out;
    size_t start = 0;
    // A trailing "/" leaves start equal to s.size(), which yields one last empty piece; after the
    // last piece start is s.size() + 1 and the loop ends.
    while (start <= s.size()) {
        size_t slash = s.find('/', start);
        if (slash == std::string::npos)
            slash = s.size();
        const std::string_view piece = std::string_view(s).substr(start, slash - start);
        if (!piece.empty() && piece != ".") {
            // The delimiter goes in only between kept pieces, so the result never begins or ends
            // with "/".
            if (!out.empty())
                out += '/';
            out += piece;
        }
        start = slash + 1;
    }
    return out;
}

bool IsFolderEntryName(std::string_view Name)
{
    return !Name.empty() && (Name.back() == '/' || Name.back() == '\\');
}

bool IsNeverInstalled(std::string_view RelPath)
{
    const std::string path = AsciiLower(Normalised(RelPath));
    // The whole path is compared, so "sub/historico.txt" is still installed, whereas the two tests
    // below match in any folder.
    if (path == "configuracao.ini" || path == "historico.txt")
        return true;
    if (EndsWith(path, ".mp3"))
        return true;
    const size_t slash = path.find_last_of('/');
    const std::string_view fileName =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    return fileName == "zorupdater";
}
