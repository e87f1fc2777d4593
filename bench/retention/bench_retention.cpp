// Retention cleanup speed: one folder of 10 000 five-minute segments (about 35 days), run
// with a retention of 3 days so that most are due, and once more with nothing due (the scan
// alone). The folder is made in the folder given as the first argument (default: the
// temporary folder), so the figure is that of that disk.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "uRetentionCleaner.h"
#include "uZORStrings.h"

namespace {

using namespace std::chrono;

constexpr int kFiles = 10000;
constexpr int kSegmentMinutes = 5;
constexpr int kSegmentBytes = 4096;

// The segments' names from 1 January 2024 on; returns the newest one's date.
TLocalDateTime MakeSegments(const std::string& Folder)
{
    const TLocalDateTime first = local_days(year(2024) / January / 1);
    TLocalDateTime t = first;
    for (int i = 0; i < kFiles; ++i) {
        t = first + minutes(i * kSegmentMinutes);
        const year_month_day d{floor<days>(t)};
        const hh_mm_ss<seconds> tod{t - floor<days>(t)};
        const std::string name = StrFormat(
            "%s/%04d-%02u-%02u_%02d-%02d-%02d.mp3", Folder.c_str(), int(d.year()), unsigned(d.month()),
            unsigned(d.day()), int(tod.hours().count()), int(tod.minutes().count()),
            int(tod.seconds().count()));
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, kSegmentBytes) != 0) {
            std::fprintf(stderr, "cannot create %s\n", name.c_str());
            std::exit(1);
        }
        ::close(fd);
    }
    return t;
}

double Run(const std::string& Folder, int32_t Days, TLocalDateTime Now, TRetentionResult& Result)
{
    const auto t0 = steady_clock::now();
    if (!CleanupRetentionFolder(Folder, Days, Result, Now)) {
        std::fprintf(stderr, "folder not examined: %s\n", Folder.c_str());
        std::exit(1);
    }
    return kFiles / duration<double>(steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string base = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    std::string tmpl = base + "/bench-retention-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "cannot create a folder in %s\n", base.c_str());
        return 1;
    }
    const std::string folder = tmpl;

    const TLocalDateTime newest = MakeSegments(folder);
    const TLocalDateTime now = floor<days>(newest) + hours(12);
    TRetentionResult scan, clean;
    // With a retention longer than the folder's span nothing is due: the scan alone.
    const double scanRate = Run(folder, 365, now, scan);
    const double cleanRate = Run(folder, 3, now, clean);

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::printf("retention: %d segments of %d min in %s\n", kFiles, kSegmentMinutes, base.c_str());
    std::printf("  scan only (nothing due)    %9.0f files/s\n", scanRate);
    std::printf("  scan and delete (%d due) %9.0f files/s  (%.1f MB freed)\n", clean.DeletedCount,
                cleanRate, double(clean.FreedBytes) / 1048576.0);
    return scan.DeletedCount == 0 && clean.FailedCount == 0 ? 0 : 1;
}
