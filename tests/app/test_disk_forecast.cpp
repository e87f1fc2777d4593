// The disks' forecast and warnings without a disk: free space and filesystems given, the
// recorders' rates given, the clock given as the free space that is left (so each row of a
// table is a moment): how long it lasts, the panel's line, the levels with their margin, and
// which changes are said, grouped by filesystem, with their texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "uDiskForecast.h"
#include "uDiskMonitor.h"
#include "uTestLocale.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// 128 kbit/s is 128 × 1000 / 8 = 16000 bytes a second; counting 1024 bits to the kilobit would
// shift the times expected below.
constexpr uint64_t kRate128 = 16000; // bytes a second of a 128 kbit/s recorder

// Builds a successful reading, with errno 0. Filesystem is an arbitrary identity: readings that
// carry the same number share one free space, so callers give them the same Free.
TZORDiskReading On(uint64_t Filesystem, uint64_t Free)
{
    return {true, 0, Free, Filesystem};
}

} // namespace

// Rates on one filesystem are added up, while its free space is counted once. In the third row REC
// 1 and REC 3 write 128 + 256 = 384 kbit/s, 48000 bytes a second, so 48000 × 100 bytes last 100 s;
// REC 2 at 64 kbit/s uses 8000 a second on the other disk.
TEST(DiskForecast, EachFolderLastsAtTheRatesOfEveryRecorderOnItsFilesystem)
{
    // A failed reading, errno 2 (no such file). Its zeros must not pass for a full disk, nor its
    // recorder's rate load another filesystem: in the last row REC 2 has 128 kbit/s, yet REC 1
    // still gets 160000 / 16000 = 10 s.
    const TZORDiskReading missing{false, 2, 0, 0};
    const struct {
        const char* What;
        TZORDiskReadings Readings;
        std::array<int32_t, 3> Kbps;
        std::array<double, 3> Seconds; // -1: unknown
    } cases[] = {
        {"one recorder", {On(1, 16000 * 3600), {}, {}}, {128, 0, 0}, {3600, -1, -1}},
        {"two on one disk share it", {On(1, 32000 * 3600), On(1, 32000 * 3600), {}}, {128, 128, 0},
         {3600, 3600, -1}},
        {"three on two disks", {On(1, 48000 * 100), On(2, 8000 * 100), On(1, 48000 * 100)}, {128, 64, 256},
         {100, 100, 100}},
        {"a recorder that does not write counts nothing", {On(1, 16000 * 60), On(1, 16000 * 60), {}},
         {128, 0, 0}, {60, 60, -1}},
        {"nothing writes: it lasts for ever", {On(1, 5000), {}, {}}, {0, 0, 0}, {kInf, -1, -1}},
        {"an unknown folder is left out", {On(1, 16000 * 10), missing, {}}, {128, 128, 0}, {10, -1, -1}},
    };
    for (const auto& c : cases) {
        const TZORDiskForecasts f = ForecastDisks(c.Readings, c.Kbps);
        for (size_t i = 0; i < 3; ++i) {
            if (c.Seconds[i] < 0) {
                EXPECT_FALSE(f[i].Known) << c.What << " REC " << i + 1;
                continue;
            }
            ASSERT_TRUE(f[i].Known) << c.What << " REC " << i + 1;
            EXPECT_DOUBLE_EQ(f[i].SecondsLeft, c.Seconds[i]) << c.What << " REC " << i + 1;
        }
    }
    EXPECT_EQ(ForecastDisks({missing, {}, {}}, {128, 0, 0})[0].Errno, 2);
}

// Sizes use powers of 1000 and round to one decimal, dropped when it is zero: 9,960,000,000 bytes
// read 10 GB. The time takes a single unit, rounded to the nearest: 2.6 days read 3 and 30 h, or
// 1.25 days, read 1.
TEST(DiskForecast, ThePanelsLine)
{
    {
        const TLocaleEnv env("pt_BR.UTF-8");
        const struct {
            uint64_t Free;
            double Seconds;
            const char* Text;
        } cases[] = {
            {182'000'000'000, 41 * 86400.0 + 3000, "Livre: 182 GB \u00B7 cerca de 41 dias"},
            {4'500'000'000, 30 * 3600.0, "Livre: 4,5 GB \u00B7 cerca de 1 dia"},
            {9'960'000'000, 2.6 * 86400, "Livre: 10 GB \u00B7 cerca de 3 dias"},
            {950'000'000, 20 * 3600.0 + 1000, "Livre: 950 MB \u00B7 cerca de 20 h"},
            {1'200'000'000'000, kInf, "Livre: 1,2 TB"},
            {40'000'000, 45 * 60.0 + 10, "Livre: 40 MB \u00B7 cerca de 45 min"},
            {12'000, 30.0, "Livre: 12 kB \u00B7 menos de 1 min"},
            {500, 0.5, "Livre: 500 bytes \u00B7 menos de 1 min"},
        };
        for (const auto& c : cases) {
            TZORDiskForecast f;
            f.Known = true;
            f.FreeBytes = c.Free;
            f.SecondsLeft = c.Seconds;
            EXPECT_EQ(FreeSpaceText(f), c.Text) << c.Free;
        }
    }
    // The C locale changes only the number, to a decimal point; the message and the cause of errno
    // 13 stay in Portuguese. Only Errno is set below, so a forecast must be unknown by default.
    const TLocaleEnv env("C");
    EXPECT_EQ(FreeBytesText(4'500'000'000), "4.5 GB");
    TZORDiskForecast unknown;
    unknown.Errno = 13;
    EXPECT_EQ(FreeSpaceText(unknown), "Espaço livre desconhecido (erro 13: permissão negada)");
}

// The result depends on the level before as well as on the time left. Going down the marks are
// 86400 s and 3600 s; going up they are 95040 s and 3960 s. So 90000 s stays Fine from Fine but
// gives only Day from Hour, and a forecast wavering around a mark does not flip the level each
// time.
TEST(DiskForecast, LevelsWithAMarginOnTheWayBack)
{
    using L = TZORDiskLevel;
    const struct {
        double Seconds;
        L Before, After;
    } cases[] = {
        {90000, L::Fine, L::Fine},  {86399, L::Fine, L::Day},  {3601, L::Fine, L::Day},
        {3599, L::Fine, L::Hour},   {3599, L::Day, L::Hour},   {kInf, L::Hour, L::Fine},
        // Back above a mark only past a tenth more.
        {3700, L::Hour, L::Hour},   {3961, L::Hour, L::Day},   {86500, L::Day, L::Day},
        {95041, L::Day, L::Fine},   {90000, L::Hour, L::Day},  {200000, L::Hour, L::Fine},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiskLevelFor(c.Seconds, c.Before), c.After) << c.Seconds << " from " << int(c.Before);
}

TEST(DiskForecast, EachChangeIsSaidOnceForTheRecordersOfOneDisk)
{
    using L = TZORDiskLevel;
    TZORDiskWarnings w;
    const std::array<bool, 3> all{true, true, true};
    const std::array<int32_t, 3> rates{128, 128, 128};
    // REC 1 and REC 2 on disk 1, REC 3 on disk 2. The free space falls as the clock goes on.
    const auto at = [&](uint64_t Disk1Seconds, uint64_t Disk2Seconds, std::array<bool, 3> Watched) {
        // Two recorders share disk 1, hence the factor 2: 20 h there is 2 × 16000 × 72000 bytes,
        // about 2.3 GB. Both of its readings must carry the same free space.
        const TZORDiskReadings r{On(1, 2 * kRate128 * Disk1Seconds), On(1, 2 * kRate128 * Disk1Seconds),
                                 On(2, kRate128 * Disk2Seconds)};
        const TZORDiskForecasts f = ForecastDisks(r, rates);
        // The braces matter: a braced list is evaluated left to right, so Update sets the levels
        // before TrayNote builds its text. With parentheses the order would be unspecified.
        return std::pair{w.Update(f, r, Watched), w.TrayNote(f, r)};
    };
    auto [changes, note] = at(30 * 3600, 30 * 3600, all);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(note, "");

    std::tie(changes, note) = at(20 * 3600, 30 * 3600, all);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Slots, (std::vector<int>{0, 1}));
    EXPECT_EQ(changes[0].From, L::Fine);
    EXPECT_EQ(changes[0].To, L::Day);
    EXPECT_EQ(note, "REC 1 e REC 2: disco cheio em cerca de 20 h");

    std::tie(changes, note) = at(19 * 3600, 30 * 3600, all);
    EXPECT_TRUE(changes.empty()) << "said once";
    EXPECT_EQ(note, "REC 1 e REC 2: disco cheio em cerca de 19 h");

    std::tie(changes, note) = at(50 * 60, 23 * 3600, all);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].Slots, (std::vector<int>{0, 1}));
    EXPECT_EQ(changes[0].To, L::Hour);
    EXPECT_EQ(changes[1].Slots, (std::vector<int>{2}));
    EXPECT_EQ(changes[1].To, L::Day);
    EXPECT_EQ(note, "REC 1 e REC 2: disco cheio em cerca de 50 min\nREC 3: disco cheio em cerca de 23 h");

    // REC 3 stops writing: it leaves quietly; the space of disk 1 comes back.
    std::tie(changes, note) = at(40 * 3600, 23 * 3600, {true, true, false});
    ASSERT_EQ(changes.size(), 1u);
    // 40 h is 144000 s, past 95040, so Hour goes to Fine in one change. REC 3's disk is still at
    // 23 h but gets no entry, as it is not watched.
    EXPECT_EQ(changes[0].From, L::Hour);
    EXPECT_EQ(changes[0].To, L::Fine);
    EXPECT_EQ(note, "");
    EXPECT_EQ(w.Level(2), L::Fine);

    // An unknown reading changes nothing; a watched recorder that writes again is said anew.
    const TZORDiskReadings unknown{TZORDiskReading{}, TZORDiskReading{}, TZORDiskReading{}};
    EXPECT_TRUE(w.Update(ForecastDisks(unknown, rates), unknown, all).empty());
    std::tie(changes, note) = at(40 * 3600, 23 * 3600, all);
    // Leaving the watch put REC 3 back to Fine, so the same 23 h counts as a new fall to Day. REC
    // 1 and REC 2 are still Fine at 40 h and are not repeated.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Slots, (std::vector<int>{2}));
}

// The wording follows the direction and the level reached: a fall gives a line and a balloon, a
// recovery only the line, with an empty balloon text.
TEST(DiskForecast, TheLinesAndBalloonsOfAChange)
{
    const TLocaleEnv env("pt_BR.UTF-8");
    using L = TZORDiskLevel;
    TZORDiskForecast f;
    f.Known = true;
    f.FreeBytes = 3'200'000'000;
    f.SecondsLeft = 20 * 3600;
    TZORDiskForecast low = f;
    low.FreeBytes = 38'000'000;
    low.SecondsLeft = 40 * 60;
    TZORDiskForecast plenty = f;
    plenty.FreeBytes = 50'000'000'000;
    plenty.SecondsLeft = 12 * 86400;
    const struct {
        TZORDiskChange Change;
        const char* Line;
        const char* Balloon;
    } cases[] = {
        {{{0}, L::Fine, L::Day, f}, "REC 1: o disco da pasta de gravação enche em cerca de 20 h (livre: 3,2 GB).",
         "REC 1: o disco enche em cerca de 20 h. Libere espaço na pasta de gravação."},
        {{{0, 2}, L::Day, L::Hour, low},
         "REC 1 e REC 3: ATENÇÃO, o disco da pasta de gravação enche em cerca de 40 min (livre: 38 MB).",
         "REC 1 e REC 3: o disco enche em cerca de 40 min. Libere espaço agora para não perder gravação."},
        {{{1}, L::Hour, L::Day, f}, "REC 2: espaço em disco acima de 1 hora de novo (cerca de 20 h; livre: 3,2 GB).",
         ""},
        {{{0, 1, 2}, L::Day, L::Fine, plenty},
         "REC 1, REC 2 e REC 3: espaço em disco normalizado (livre: 50 GB, cerca de 12 dias).", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiskChangeLine(c.Change), c.Line);
        EXPECT_EQ(DiskChangeBalloon(c.Change), c.Balloon);
    }
}

// REC 2 keeps its default, not enabled, and comes out as an empty folder and a rate of 0 in its
// own place, so the indexes of folders and rates stay aligned with the recorders.
TEST(DiskForecast, TheFoldersAndRatesOfTheSettings)
{
    TZORAppConfig config;
    for (size_t i = 0; i < 3; ++i) {
        config.Slots[i].OutputFolder = "/g/REC" + std::to_string(i + 1);
        config.Slots[i].BitrateKbps = 64 * static_cast<int32_t>(i + 1);
    }
    config.Slots[0].Enabled = false; // REC 1 always records
    config.Slots[2].Enabled = true;
    EXPECT_EQ(DiskFoldersFor(config), (TZORDiskFolders{"/g/REC1", "", "/g/REC3"}));
    EXPECT_EQ(DiskRatesFor(config), (std::array<int32_t, 3>{64, 0, 192}));
}
