// The disks' forecast and its warnings; see uDiskForecast.h.
#include "uDiskForecast.h"

#include <cmath>
#include <limits>

#include "uZORLocale.h"
#include "uZORStrings.h"
#include "uZORSystemErrors.h"

namespace {

// Back above a mark only this far past it.
constexpr double kHysteresis = 1.1;

// Slots count from 0 in the code and from 1 in the texts: slot 0 is "REC 1".
std::string SlotName(int Slot)
{
    return "REC " + std::to_string(Slot + 1);
}

} // namespace

// Results stand at the same index as their readings. A folder that could not be read keeps 0 in
// BytesPerSecond and SecondsLeft, so Known must be checked before SecondsLeft: 0 there does not
// mean a full disk.
TZORDiskForecasts ForecastDisks(const TZORDiskReadings& Readings, const std::array<int32_t, 3>& WritingKbps)
{
    TZORDiskForecasts forecasts;
    for (size_t i = 0; i < Readings.size(); ++i) {
        TZORDiskForecast& f = forecasts[i];
        f.Known = Readings[i].Known;
        f.Errno = Readings[i].Errno;
        f.FreeBytes = Readings[i].FreeBytes;
        if (!f.Known)
            continue;
        // The sum includes recorder i itself, and recorders sharing a filesystem get the same
        // total: two at 128 kbit/s give 2 * 128 * 1000 / 8 = 32000 bytes/s for both, so 2.88 GB
        // free lasts 90000 s, or 25 h.
        for (size_t j = 0; j < Readings.size(); ++j)
            if (Readings[j].Known && Readings[j].Filesystem == Readings[i].Filesystem && WritingKbps[j] > 0)
                f.BytesPerSecond += WritingKbps[j] * 1000.0 / 8.0;
        // Infinity avoids a division by zero and compares above both marks, so an idle disk comes
        // out as Fine without a special case.
        f.SecondsLeft = f.BytesPerSecond > 0 ? static_cast<double>(f.FreeBytes) / f.BytesPerSecond
                                             : std::numeric_limits<double>::infinity();
    }
    return forecasts;
}

std::string FreeBytesText(uint64_t Bytes)
{
    static const struct {
        double Size;
        const char* Unit;
    } units[] = {{1e12, "TB"}, {1e9, "GB"}, {1e6, "MB"}, {1e3, "kB"}};
    // Largest unit first; the first one that gives at least 1 is used. The test for a decimal
    // looks at the rounded value, so 9.96 GB becomes "10 GB" and not "10,0 GB".
    for (const auto& u : units) {
        const double value = static_cast<double>(Bytes) / u.Size;
        if (value < 1.0)
            continue;
        // Below ten of a unit one decimal says what a whole number hides ("4,5 GB").
        if (std::round(value * 10.0) < 100.0)
            return ZORFormatOneDecimal(value) + " " + u.Unit;
        return StrFormat("%.0f %s", std::round(value), u.Unit);
    }
    // Reached only below 1000 bytes, zero included.
    return StrFormat("%llu bytes", static_cast<unsigned long long>(Bytes));
}

// Needs a finite value. The unit is chosen before rounding, so 3599 s reads "cerca de 60 min" and
// 86399 s "cerca de 24 h".
std::string TimeLeftText(double Seconds)
{
    if (Seconds < 60.0)
        return "menos de 1 min";
    if (Seconds < ZOR_DISK_HOUR_SECONDS)
        return StrFormat("cerca de %.0f min", std::round(Seconds / 60.0));
    if (Seconds < ZOR_DISK_DAY_SECONDS)
        return StrFormat("cerca de %.0f h", std::round(Seconds / ZOR_DISK_HOUR_SECONDS));
    // Rounded before the singular is chosen: 90000 s is 1.04 days and reads "cerca de 1 dia",
    // 129600 s is 1.5 and reads "cerca de 2 dias".
    const double days = std::round(Seconds / ZOR_DISK_DAY_SECONDS);
    return days == 1.0 ? std::string("cerca de 1 dia") : StrFormat("cerca de %.0f dias", days);
}

std::string FreeSpaceText(const TZORDiskForecast& Forecast)
{
    if (!Forecast.Known)
        return "Espaço livre desconhecido (" + ZORSystemErrorText(Forecast.Errno) + ")";
    std::string text = "Livre: " + FreeBytesText(Forecast.FreeBytes);
    if (std::isfinite(Forecast.SecondsLeft))
        text += " \u00B7 " + TimeLeftText(Forecast.SecondsLeft);
    return text;
}

TZORDiskLevel DiskLevelFor(double SecondsLeft, TZORDiskLevel Before)
{
    // The hour is tested first because such a time is also below the day's mark. After Hour the
    // level holds up to about 3960 s: 3800 s stays Hour, but coming from Day it is Day.
    if (SecondsLeft < ZOR_DISK_HOUR_SECONDS ||
        (Before == TZORDiskLevel::Hour && SecondsLeft < ZOR_DISK_HOUR_SECONDS * kHysteresis))
        return TZORDiskLevel::Hour;
    // Any level but Fine widens this mark to about 95040 s, so 90000 s stays Day after Day, drops
    // from Hour to Day, and is Fine if nothing was said before.
    if (SecondsLeft < ZOR_DISK_DAY_SECONDS ||
        (Before != TZORDiskLevel::Fine && SecondsLeft < ZOR_DISK_DAY_SECONDS * kHysteresis))
        return TZORDiskLevel::Day;
    return TZORDiskLevel::Fine;
}

// Compares each watched recorder's new level with the one kept from the last call and returns only
// the differences, so calling again with the same input returns nothing. A level may jump straight
// from Fine to Hour, giving one change.
std::vector<TZORDiskChange> TZORDiskWarnings::Update(const TZORDiskForecasts& Forecasts,
                                                     const TZORDiskReadings& Readings,
                                                     const std::array<bool, 3>& Watched)
{
    std::vector<TZORDiskChange> changes;
    for (size_t i = 0; i < FLevels.size(); ++i) {
        if (!Watched[i]) {
            FLevels[i] = TZORDiskLevel::Fine;
            continue;
        }
        if (!Forecasts[i].Known)
            continue; // nothing new to say: the level stays
        const TZORDiskLevel next = DiskLevelFor(Forecasts[i].SecondsLeft, FLevels[i]);
        if (next == FLevels[i])
            continue;
        // Recorders on one filesystem change together: one change names them all.
        TZORDiskChange* same = nullptr;
        // From and To must match too: a recorder that has just begun writing to a disk already
        // warned about starts from Fine and gets its own change.
        for (TZORDiskChange& c : changes)
            if (c.From == FLevels[i] && c.To == next &&
                Readings[static_cast<size_t>(c.Slots.front())].Filesystem == Readings[i].Filesystem)
                same = &c;
        if (same)
            same->Slots.push_back(static_cast<int>(i));
        else
            changes.push_back({{static_cast<int>(i)}, FLevels[i], next, Forecasts[i]});
        // Stored last, since the grouping and the new change above still read the old level as
        // From.
        FLevels[i] = next;
    }
    return changes;
}

// Reads the levels the last Update left, so it belongs after it, with the same forecasts and
// readings.
std::string TZORDiskWarnings::TrayNote(const TZORDiskForecasts& Forecasts, const TZORDiskReadings& Readings) const
{
    std::string note;
    std::vector<bool> said(FLevels.size(), false);
    for (size_t i = 0; i < FLevels.size(); ++i) {
        if (FLevels[i] == TZORDiskLevel::Fine || said[i])
            continue;
        std::vector<int> slots;
        // Starting at i is enough: an earlier recorder on this filesystem with a warning would
        // already have marked i as said. Day and Hour share a line here.
        for (size_t j = i; j < FLevels.size(); ++j)
            if (FLevels[j] != TZORDiskLevel::Fine && Readings[j].Filesystem == Readings[i].Filesystem) {
                slots.push_back(static_cast<int>(j));
                said[j] = true;
            }
        if (!note.empty())
            note += "\n";
        note += RecorderNames(slots) + ": disco cheio em " + TimeLeftText(Forecasts[i].SecondsLeft);
    }
    return note;
}

std::string RecorderNames(const std::vector<int>& Slots)
{
    std::string names;
    for (size_t i = 0; i < Slots.size(); ++i) {
        // For three slots, the second gets ", " and the last " e ".
        if (i > 0)
            names += i + 1 == Slots.size() ? " e " : ", ";
        names += SlotName(Slots[i]);
    }
    return names;
}

std::string DiskChangeLine(const TZORDiskChange& Change)
{
    const std::string who = RecorderNames(Change.Slots);
    const std::string left = TimeLeftText(Change.Forecast.SecondsLeft);
    const std::string free = FreeBytesText(Change.Forecast.FreeBytes);
    switch (Change.To) {
    case TZORDiskLevel::Hour:
        return who + ": ATENÇÃO, o disco da pasta de gravação enche em " + left + " (livre: " + free + ").";
    case TZORDiskLevel::Day:
        // Coming from Hour, Day is an improvement and is worded as one; from Fine it is a warning.
        if (Change.From == TZORDiskLevel::Hour)
            return who + ": espaço em disco acima de 1 hora de novo (" + left + "; livre: " + free + ").";
        return who + ": o disco da pasta de gravação enche em " + left + " (livre: " + free + ").";
    case TZORDiskLevel::Fine:
        break;
    }
    // The time is left out when infinite, as TimeLeftText has no wording for it.
    return who + ": espaço em disco normalizado (livre: " + free +
           (std::isfinite(Change.Forecast.SecondsLeft) ? ", " + left : std::string()) + ").";
}

std::string DiskChangeBalloon(const TZORDiskChange& Change)
{
    // Relies on the enumerators rising with urgency: Hour to Day is 2 to 1, so no balloon.
    if (Change.To <= Change.From)
        return {};
    const std::string who = RecorderNames(Change.Slots);
    const std::string left = TimeLeftText(Change.Forecast.SecondsLeft);
    if (Change.To == TZORDiskLevel::Hour)
        return who + ": o disco enche em " + left + ". Libere espaço agora para não perder gravação.";
    return who + ": o disco enche em " + left + ". Libere espaço na pasta de gravação.";
}
