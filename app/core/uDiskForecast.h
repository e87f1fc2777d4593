// How long the recorders' disks last, without a widget and without touching a disk: from a
// reading of each recorder's folder (free bytes and which filesystem it is on) and the bit
// rates of the recorders that write, the time each folder's free space lasts at the rates of
// every recorder on the same filesystem; the line a recorder panel shows ("Livre: 182 GB ·
// cerca de 41 dias"); and the early warnings: a day left, an hour left, and back above the
// mark, each said once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// What a look at one folder found.
struct TZORDiskReading {
    bool Known = false; // the folder could be looked at
    int Errno = 0;      // why not, when !Known
    uint64_t FreeBytes = 0;  // for an unprivileged writer (what the recorder has)
    uint64_t Filesystem = 0; // the folder's device: recorders on one filesystem share its space
    bool operator==(const TZORDiskReading&) const = default;
};
using TZORDiskReadings = std::array<TZORDiskReading, 3>;

inline constexpr double ZOR_DISK_DAY_SECONDS = 86400.0;
inline constexpr double ZOR_DISK_HOUR_SECONDS = 3600.0;

// The warning levels: fine, less than a day left, less than an hour left.
enum class TZORDiskLevel { Fine = 0, Day = 1, Hour = 2 };

struct TZORDiskForecast {
    bool Known = false;
    int Errno = 0;
    uint64_t FreeBytes = 0;
    double BytesPerSecond = 0; // every recorder writing to this folder's filesystem
    double SecondsLeft = 0;    // infinity when nothing writes there
};
using TZORDiskForecasts = std::array<TZORDiskForecast, 3>;

// Writing: the bit rate (kbit/s) of each recorder that writes, 0 for one that does not.
TZORDiskForecasts ForecastDisks(const TZORDiskReadings& Readings, const std::array<int32_t, 3>& WritingKbps);

// "182 GB", "4,5 GB", "950 MB", "12 kB": decimal units, one decimal below 10 of a unit, with
// the environment's decimal separator.
std::string FreeBytesText(uint64_t Bytes);
// "cerca de 41 dias", "cerca de 1 dia", "cerca de 20 h", "cerca de 45 min", "menos de 1 min".
std::string TimeLeftText(double Seconds);
// "Livre: 182 GB · cerca de 41 dias"; "Livre: 182 GB" when nothing writes there; for a folder
// that could not be looked at "Espaço livre desconhecido (erro 2: ...)".
std::string FreeSpaceText(const TZORDiskForecast& Forecast);

// The level for SecondsLeft given the level said before. Once below a mark, a folder is back
// above it only past the mark and a tenth, so a disk that hovers at the mark (a retention run
// frees a file, the next minutes fill it again) is said once, not at every check.
TZORDiskLevel DiskLevelFor(double SecondsLeft, TZORDiskLevel Before);

// One change of level, for the recorders (0..2) on one filesystem whose level changed alike.
struct TZORDiskChange {
    std::vector<int> Slots;
    TZORDiskLevel From = TZORDiskLevel::Fine, To = TZORDiskLevel::Fine;
    TZORDiskForecast Forecast;
};

// The warning state of the three recorders. Watched: the recorders that write now; a recorder
// that stops writing (recording stopped, recorder off) leaves the warnings silently, and is
// said anew if it writes again onto a disk still short of space.
class TZORDiskWarnings {
public:
    std::vector<TZORDiskChange> Update(const TZORDiskForecasts& Forecasts, const TZORDiskReadings& Readings,
                                       const std::array<bool, 3>& Watched);
    TZORDiskLevel Level(int Slot) const { return FLevels[static_cast<size_t>(Slot)]; }
    // The tray tip's lines while a warning stands ("REC 1: disco cheio em cerca de 20 h"), one
    // per filesystem, joined by LF; empty when none.
    std::string TrayNote(const TZORDiskForecasts& Forecasts, const TZORDiskReadings& Readings) const;

private:
    std::array<TZORDiskLevel, 3> FLevels{};
};

// "REC 1 e REC 2", "REC 1, REC 2 e REC 3".
std::string RecorderNames(const std::vector<int>& Slots);
// The history line of a change: "REC 1: o disco da pasta de gravação enche em cerca de 20 h
// (livre: 3,2 GB).", with "ATENÇÃO" below an hour, and "REC 1: espaço em disco normalizado
// (Livre: ...)." back above the day's mark.
std::string DiskChangeLine(const TZORDiskChange& Change);
// The balloon of a change to a warning level (empty for a change back up).
std::string DiskChangeBalloon(const TZORDiskChange& Change);
