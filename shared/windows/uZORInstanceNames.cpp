// Naming rule of the per-user runtime folder, lock files and window sockets.
#include "uZORInstanceNames.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "uZORStrings.h"
#include "uZORUserTemp.h"

namespace {

constexpr size_t kMaxSocketPath = 107; // sun_path holds 108 bytes with the terminator

// The percent sign is itself escaped, which keeps the mapping one-to-one; '/' and '.' are too, so
// a name cannot add a path level. "a/b%" gives "a%2Fb%25".
std::string EncodeName(std::string_view Utf8)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : Utf8) {
        // Where char is signed, bytes from 0x80 up would be negative and index kHex out of bounds.
        const auto b = static_cast<unsigned char>(ch);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                           (b >= '0' && b <= '9') || b == '_' || b == '-';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// 64-bit FNV-1a, always 16 hex digits. Processes find each other through this value, so they must
// all compute it alike.
std::string Digest(std::string_view Utf8)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char ch : Utf8)
        hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
    char buf[17];
    std::snprintf(buf, sizeof(buf), "%016llx", static_cast<unsigned long long>(hash));
    return buf;
}

// Both the readable and the digest form start from this folded name, so case variants meet at one
// socket.
std::string FoldedClassName(std::u16string_view WindowClassName)
{
    return Utf16ToUtf8(AsciiLower(WindowClassName));
}

} // namespace

std::string ZORInstanceLockFileName(std::u16string_view MutexName)
{
    return EncodeName(Utf16ToUtf8(MutexName)) + ".lock";
}

std::string ZORWindowSocketFileName(std::u16string_view WindowClassName)
{
    return EncodeName(FoldedClassName(WindowClassName)) + ".window";
}

bool ZORInstanceLockPath(std::u16string_view MutexName, std::string& Path, int& Error)
{
    std::string folder;
    if (!ZORUserTempFolder(folder, Error))
        return false;
    std::string name = ZORInstanceLockFileName(MutexName);
    // Escaping triples a byte: 84 escaped bytes make 252 characters, 257 with ".lock". The digest
    // form has 26.
    if (name.size() > 255) // NAME_MAX
        name = "lock-" + Digest(Utf16ToUtf8(MutexName)) + ".lock";
    Path = folder + "/" + name;
    return true;
}

bool ZORWindowSocketPath(std::u16string_view WindowClassName, std::string& Path, int& Error)
{
    std::string folder;
    if (!ZORUserTempFolder(folder, Error))
        return false;
    std::string path = folder + "/" + ZORWindowSocketFileName(WindowClassName);
    // The limit covers the whole path, so the folder's length also decides which form is used.
    if (path.size() > kMaxSocketPath)
        path = folder + "/window-" + Digest(FoldedClassName(WindowClassName)) + ".window";
    // The short form adds 31 bytes to the folder, which may therefore have at most 76.
    if (path.size() > kMaxSocketPath) {
        Error = ENAMETOOLONG;
        return false;
    }
    Path = path;
    return true;
}
