// Reading a recorder's folder for the end-to-end tests (see uRecordingCheck.h).
#include "uRecordingCheck.h"

#include <algorithm>
#include <cmath>
#include <regex>

#include "uMp3Decode.h"

namespace fs = std::filesystem;

namespace {

// The optional last group admits a suffix of an underscore and two or more digits, as in
// 2026-01-01_08-00-00_02.mp3; the time fields stay groups 1 to 6 either way.
const std::regex kSegmentName(R"((\d{4})-(\d{2})-(\d{2})_(\d{2})-(\d{2})-(\d{2})(_\d{2,})?\.mp3)");

double LongestQuietRun(const std::vector<int16_t>& Pcm)
{
    constexpr size_t kBlock = kFramesPerSecond / 10 * 2; // 0.1 s of stereo samples
    constexpr double kQuietRms = 100;                    // about -50 dBFS
    size_t run = 0, longest = 0;
    // Whole blocks only: a tail shorter than 0.1 s is not measured.
    for (size_t at = 0; at + kBlock <= Pcm.size(); at += kBlock) {
        double sum = 0;
        for (size_t i = at; i < at + kBlock; ++i)
            sum += static_cast<double>(Pcm[i]) * Pcm[i];
        // A single louder block resets the run, so only unbroken quiet counts: 31 quiet blocks in
        // a row give 3.1 s.
        run = std::sqrt(sum / kBlock) < kQuietRms ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / 10;
}

} // namespace

bool IsSegmentFileName(const std::string& Name)
{
    return std::regex_match(Name, kSegmentName);
}

// Reads the name's fields as local time, to the whole second; -1 when the name does not match.
time_t SegmentOpenTime(const std::string& Name)
{
    std::smatch m;
    if (!std::regex_match(Name, m, kSegmentName))
        return -1;
    std::tm t{};
    t.tm_year = std::stoi(m[1]) - 1900;
    t.tm_mon = std::stoi(m[2]) - 1;
    t.tm_mday = std::stoi(m[3]);
    t.tm_hour = std::stoi(m[4]);
    t.tm_min = std::stoi(m[5]);
    t.tm_sec = std::stoi(m[6]);
    // Lets mktime work out daylight saving for that date; the zero left by t{} would mean standard
    // time and put summer names an hour off.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::vector<TSegmentFile> ReadSegments(const fs::path& Folder)
{
    std::vector<TSegmentFile> out;
    for (const std::string& path : ListMp3(Folder.string())) {
        TSegmentFile s;
        s.Name = fs::path(path).filename().string();
        s.Opened = SegmentOpenTime(s.Name);
        std::error_code ec;
        s.Bytes = fs::file_size(path, ec);
        std::vector<int16_t> pcm;
        // A file that fails to decode is still listed, with DecodeError passed to the decoder and
        // Frames left at its initial value.
        if (DecodeMp3(path, pcm, s.DecodeError)) {
            // The samples are interleaved stereo, two to a frame.
            s.Frames = static_cast<int64_t>(pcm.size() / 2);
            s.LongestQuietSeconds = LongestQuietRun(pcm);
        }
        out.push_back(std::move(s));
    }
    return out;
}
