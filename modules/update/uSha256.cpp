// File digest for the update package check.
#include "uSha256.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>

namespace {

// Streams a file through an OpenSSL digest context block by block, so memory use stays the same
// for a file of any size, then writes the raw digest as text. Small owner structs close the
// descriptor and free the context on the early returns as well as on success.
constexpr size_t kBlockSize = 4096;

struct TFdCloser {
    int Fd;
    ~TFdCloser()
    {
        if (Fd >= 0)
            close(Fd);
    }
};

struct TMdCtxFree {
    void operator()(EVP_MD_CTX* Ctx) const { EVP_MD_CTX_free(Ctx); }
};

} // namespace

bool Sha256OfFile(const std::string& Path, std::string& HexDigest, std::string& Error)
{
    HexDigest.clear();
    TFdCloser file{open(Path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.Fd < 0) {
        Error = std::strerror(errno);
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        Error = "EVP_DigestInit_ex falhou";
        return false;
    }
    unsigned char block[kBlockSize];
    for (;;) {
        const ssize_t n = read(file.Fd, block, sizeof block);
        if (n < 0) {
            // A signal interrupted the read before it took any data, so repeating it skips
            // nothing.
            if (errno == EINTR)
                continue;
            Error = std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), block, static_cast<size_t>(n)) != 1) {
            Error = "EVP_DigestUpdate falhou";
            return false;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) {
        Error = "EVP_DigestFinal_ex falhou";
        return false;
    }
    static const char kHex[] = "0123456789abcdef";
    // The high half of each byte comes first: 0xA3 gives kHex[10] and kHex[3], \"a3\", so 32
    // digest bytes become 64 digits.
    for (unsigned int i = 0; i < len; ++i) {
        HexDigest += kHex[digest[i] >> 4];
        HexDigest += kHex[digest[i] & 0x0F];
    }
    return true;
}
