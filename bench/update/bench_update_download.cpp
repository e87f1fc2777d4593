// Download cost of the update module: a large package from a local HTTP server through
// ZORUpd_DownloadPackage (streamed to disk, digest checked), then ZORUpd_VerifySha256 on it.
// Reports throughput and how much the process's peak memory grew, which stays far below
// the package size because nothing holds the package in memory.
#include <cstdio>
#include <fstream>

#include "uUpdateTestSupport.h"

namespace {

// Measures what a package download costs in time and memory. It writes a pseudo-random package and
// its SHA-256 into a scratch folder, serves it from a local server, and has the update module
// download it and then verify it again on its own. Both steps are timed, and the process's peak
// memory is read just before and after the download. The exit status is 0 only if both succeed.
long PeakRssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

double SecondsSince(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 256;
    IsolateNetworkEnvironment();
    TZORScratchFolder scratch("bench-update", ZOR_TEST_BINDIR);
    const fs::path root = scratch.Dir() / "www";
    fs::create_directories(root);

    // The package: pseudo-random bytes written in pieces, digest computed alongside.
    std::string digest;
    {
        // The stream closes at the end of this block, so the whole file is on disk before the
        // server starts.
        std::ofstream out(root / "big.zip", std::ios::binary);
        // One piece of 1 MiB is refilled for each megabyte, so building the package does not raise
        // the peak memory by its size.
        std::string piece(1 << 20, '\0');
        // Xorshift needs a seed other than zero, since zero would only yield zeros; a fixed one
        // gives the same package every run.
        uint32_t x = 2463534242u;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        for (size_t m = 0; m < megabytes; ++m) {
            for (char& c : piece) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = static_cast<char>(x);
            }
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            // The digest takes the very bytes just written, so the file need not be read back.
            EVP_DigestUpdate(ctx, piece.data(), piece.size());
        }
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx, md, &len);
        EVP_MD_CTX_free(ctx);
        static const char kHex[] = "0123456789abcdef";
        // High half of the byte first: 0xAF becomes "af", and the 32 bytes of SHA-256 become 64
        // digits.
        for (unsigned int i = 0; i < len; ++i) {
            digest += kHex[md[i] >> 4];
            digest += kHex[md[i] & 15];
        }
    }

    TTestServer server(root);
    if (server.Port() <= 0) {
        std::fprintf(stderr, "test server did not start\n");
        return 1;
    }
    TUpdateApi& api = TUpdateApi::Get();
    if (!api.IsLoaded())
        return 1;

    const fs::path dest = scratch.Dir() / "dl" / "ZORVigil_9.9.9.zip";
    // The peak never falls, so the difference shows only what the download needs beyond the
    // highest level reached before it. The server object lives in this process too, so memory it
    // uses here counts as well.
    const long rssBefore = PeakRssKiB();
    auto start = std::chrono::steady_clock::now();
    const int32_t rc = api.UpdDownloadPackage(W(server.Url("http", "/files/big.zip")).c_str(),
                                              W(dest.string()).c_str(), W(digest).c_str(), nullptr, nullptr);
    const double downloadSeconds = SecondsSince(start);
    const long rssAfter = PeakRssKiB();
    if (rc != 0) {
        std::fprintf(stderr, "download failed: %s\n", api.LastError().c_str());
        return 1;
    }
    start = std::chrono::steady_clock::now();
    ZORBool valid = ZOR_FALSE;
    // The result stays in valid, which starts as false, so a call that leaves it unset counts as a
    // failure.
    api.UpdVerifySha256(W(dest.string()).c_str(), W(digest).c_str(), &valid);
    const double verifySeconds = SecondsSince(start);

    std::printf("package                  %zu MiB\n", megabytes);
    std::printf("download + digest check  %.2f s  (%.0f MiB/s)\n", downloadSeconds, megabytes / downloadSeconds);
    std::printf("peak memory growth       %ld KiB during the download\n", rssAfter - rssBefore);
    std::printf("VerifySha256             %.2f s  (%.0f MiB/s), valid=%s\n", verifySeconds,
                megabytes / verifySeconds, valid ? "yes" : "no");
    return valid ? 0 : 1;
}
