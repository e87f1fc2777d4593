// Listing MP3 files, and decoding them with libmpg123; see uMp3Decode.h.
#include "uMp3Decode.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mpg123.h>

// Turns MP3 files into samples held in memory, and lists a folder's MP3 files in a stable order.
// Decoding appends block by block to Pcm, so after a decode error Pcm keeps what came before it.
bool DecodeMp3(const std::string& Path, std::vector<int16_t>& Pcm, std::string& Error, long Rate, int Channels)
{
    Pcm.clear();
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (mh == nullptr) {
        Error = "mpg123_new failed";
        return false;
    }
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    // Clears the accepted output formats, so the one set next is the only one left.
    mpg123_format_none(mh);
    mpg123_format(mh, Rate, Channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    bool ok = mpg123_open(mh, Path.c_str()) == MPG123_OK;
    if (!ok)
        Error = "cannot open " + Path;
    std::vector<unsigned char> buf(65536);
    while (ok) {
        size_t done = 0;
        const int r = mpg123_read(mh, buf.data(), buf.size(), &done);
        const size_t old = Pcm.size();
        // done counts bytes and a sample takes two: a full 65536-byte block adds 32768 samples.
        // This comes before the checks of r, so data delivered along with an end or error code is
        // kept.
        Pcm.resize(old + done / 2);
        if (done > 0)  // an empty vector's data() may be null, which memcpy may not get
            std::memcpy(Pcm.data() + old, buf.data(), done);
        if (r == MPG123_DONE)
            break;
        // MPG123_NEW_FORMAT only announces the format, so reading goes on.
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
            Error = Path + ": " + mpg123_strerror(mh);
            ok = false;
        }
    }
    mpg123_close(mh);
    mpg123_delete(mh);
    return ok;
}

std::vector<std::string> ListMp3(const std::string& Folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folder, ec))
        if (entry.path().extension() == ".mp3")
            out.push_back(entry.path().string());
    // Directory iteration has no defined order.
    std::sort(out.begin(), out.end());
    return out;
}
