// Locale separators and the time stamp pattern of history records.
#include "uHistoryTimeStamp.h"

#include <langinfo.h>
#include <locale.h>

#include "uZORStrings.h"

namespace {

// Composite conversions spelled out, so that "%T" yields ":" as "%H:%M:%S" does.
std::string_view Expansion(char Conversion)
{
    switch (Conversion) {
    case 'D': return "%m/%d/%y";
    case 'F': return "%Y-%m-%d";
    case 'R': return "%H:%M";
    case 'T': return "%H:%M:%S";
    case 'r': return "%I:%M:%S %p";
    default: return {};
    }
}

bool IsSeparatorChar(char C)
{
    const auto u = static_cast<unsigned char>(C);
    // Folding with 0x20 tests both letter cases at once ('T' 0x54 becomes 't' 0x74). Bytes from
    // 0x7F up fail, so a multi-byte UTF-8 character is never split into a broken separator.
    return u == ' ' || (u > 0x20 && u < 0x7F && !(u >= '0' && u <= '9') &&
                        !((u | 0x20) >= 'a' && (u | 0x20) <= 'z'));
}

} // namespace

std::string SeparatorOfPattern(std::string_view Pattern)
{
    for (size_t i = 0; i < Pattern.size(); ++i) {
        // For "%d/%m/%Y" the first pass consumes "%d", which has no expansion, and the second
        // returns "/". Only one character is taken: "%d. %m. %Y" gives ".".
        if (Pattern[i] != '%')
            return IsSeparatorChar(Pattern[i]) ? std::string(1, Pattern[i]) : std::string();
        // Skip flags, field width and the E/O modifiers to reach the conversion character.
        ++i;
        while (i < Pattern.size() && std::string_view("_-0^#").find(Pattern[i]) != std::string_view::npos)
            ++i;
        while (i < Pattern.size() && Pattern[i] >= '0' && Pattern[i] <= '9')
            ++i;
        if (i < Pattern.size() && (Pattern[i] == 'E' || Pattern[i] == 'O'))
            ++i;
        if (i >= Pattern.size())
            break;
        if (Pattern[i] == '%')
            return {};
        const std::string_view inner = Expansion(Pattern[i]);
        // Recursion stops after one level, since the expansions hold only simple conversions.
        if (!inner.empty())
            return SeparatorOfPattern(inner);
    }
    return {};
}

THistorySeparators SeparatorsFromEnvironment()
{
    THistorySeparators result;
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0))
        return result;
    const std::string date = SeparatorOfPattern(nl_langinfo_l(D_FMT, loc));
    const std::string time = SeparatorOfPattern(nl_langinfo_l(T_FMT, loc));
    // The langinfo strings belong to the locale object, so it is freed only after both separators
    // have been copied out.
    freelocale(loc);
    // An empty result keeps the default set by the struct.
    if (!date.empty())
        result.Date = date;
    if (!time.empty())
        result.Time = time;
    return result;
}

std::string FormatTimeStamp(const std::tm& Local, const THistorySeparators& Separators)
{
    const char* d = Separators.Date.c_str();
    const char* t = Separators.Time.c_str();
    // tm_mon counts from 0 and tm_year from 1900: 2 and 124 print as 03 and 2024.
    return StrFormat("%02d%s%02d%s%04d %02d%s%02d%s%02d", Local.tm_mday, d, Local.tm_mon + 1, d,
                     Local.tm_year + 1900, Local.tm_hour, t, Local.tm_min, t, Local.tm_sec);
}
