// SHA-256 of a file (OpenSSL EVP), read in 4096-byte blocks.
#pragma once

#include <string>

// Digest of the whole file at Path as 64 lower-case hexadecimal digits. On failure returns
// false with the reason in Error (the digest is then empty).
bool Sha256OfFile(const std::string& Path, std::string& HexDigest, std::string& Error);
