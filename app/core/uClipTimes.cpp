// Local times of a clip; see uClipTimes.h.
#include "uClipTimes.h"

#include <algorithm>
#include <ctime>

#include "uZORStrings.h"

namespace {

using namespace std::chrono;

// The environment's offset from UTC at an instant, in seconds.
long OffsetAt(std::time_t Instant)
{
    std::tm tm{};
    ::localtime_r(&Instant, &tm);
    return tm.tm_gmtoff;
}

} // namespace

std::optional<TLocalDateTime> ParseClipTime(std::string_view Text)
{
    const std::string t = TrimBlanks(Text);
    if (t.size() != 19 || (t[10] != ' ' && t[10] != 'T') || t[13] != ':' || t[16] != ':')
        return std::nullopt;
    // The recording name's form with the file name's separators, so that both read alike.
    std::string asName = t;
    asName[10] = '_';
    asName[13] = asName[16] = '-';
    TRecordingName name;
    if (!ParseRecordingName(asName + ".mp3", name))
        return std::nullopt;
    return name.Stamp;
}

std::string FormatClipTime(TLocalDateTime Time)
{
    const local_days day = floor<days>(Time);
    const year_month_day date(day);
    const hh_mm_ss<seconds> clock(Time - day);
    return StrFormat("%04d-%02u-%02u %02d:%02d:%02d", int(date.year()), unsigned(date.month()),
                     unsigned(date.day()), int(clock.hours().count()), int(clock.minutes().count()),
                     int(clock.seconds().count()));
}

TLocalDateTime LocalOfInstant(TAbsSeconds Instant)
{
    const std::time_t t = std::time_t(Instant.time_since_epoch().count());
    return TLocalDateTime(seconds(t + OffsetAt(t)));
}

std::vector<TAbsSeconds> InstantsOfLocal(TLocalDateTime Local)
{
    // Every offset in force within a day of the time is tried; an instant counts when the
    // clock shows Local at it.
    const long asUtc = long(Local.time_since_epoch().count());
    std::vector<TAbsSeconds> out;
    for (const long probe : {asUtc - 86400L, asUtc, asUtc + 86400L}) {
        const TAbsSeconds candidate(seconds(asUtc - OffsetAt(std::time_t(probe))));
        if (LocalOfInstant(candidate) == Local && std::find(out.begin(), out.end(), candidate) == out.end())
            out.push_back(candidate);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TAbsSeconds FirstInstantOfLocal(TLocalDateTime Local)
{
    const std::vector<TAbsSeconds> all = InstantsOfLocal(Local);
    if (!all.empty())
        return all.front();
    // Skipped: read with the offset in force before the jump.
    const long asUtc = long(Local.time_since_epoch().count());
    return TAbsSeconds(seconds(asUtc - OffsetAt(std::time_t(asUtc - 86400L))));
}
