// Reading recording names; see uZORRecordingNames.h.
#include "uZORRecordingNames.h"

#include "uZORStrings.h"

namespace {

using namespace std::chrono;

constexpr size_t kStem = 19;  // YYYY-MM-DD_HH-NN-SS

// The digits of an all-digit field (checked by the caller).
int FieldValue(std::string_view Stem, size_t Pos, size_t Len)
{
    // Callers pass at most four checked digits, so the value stays below 10000 and cannot overflow
    // an int.
    int v = 0;
    for (char c : Stem.substr(Pos, Len))
        v = v * 10 + (c - '0');
    return v;
}

} // namespace

bool IsAllDigits(std::string_view S)
{
    if (S.empty())
        return false;
    // The plain range test ignores the locale and also rejects bytes above 127, whether char is
    // signed or not.
    for (char c : S)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool ParseRecordingName(std::string_view FileName, TRecordingName& Name)
{
    Name = TRecordingName{};
    const size_t slash = FileName.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? FileName : FileName.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || !SameTextAscii(name.substr(dot), ".mp3"))
        return false;
    const std::string_view whole = name.substr(0, dot);
    // This length check must come before the fixed-position reads below: stem[16] and the field at
    // 17 need all 19 characters.
    if (whole.size() < kStem)
        return false;
    const std::string_view stem = whole.substr(0, kStem);
    const std::string_view suffix = whole.substr(kStem);
    // "_02" and "_013" pass; "_2", "_0134" and "-02" do not.
    if (!suffix.empty() &&
        ((suffix.size() != 3 && suffix.size() != 4) || suffix[0] != '_' || !IsAllDigits(suffix.substr(1))))
        return false;
    if (stem[4] != '-' || stem[7] != '-' || stem[10] != '_' || stem[13] != '-' || stem[16] != '-')
        return false;
    static constexpr struct {
        size_t Pos, Len;
    } kFields[] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};
    for (const auto& f : kFields)
        if (!IsAllDigits(stem.substr(f.Pos, f.Len)))
            return false;
    const int yearValue = FieldValue(stem, 0, 4);
    // Two digits reach at most 99, which month and day can hold, so date.ok() sees the real
    // numbers: 2023-02-29 or month 13 is refused there.
    const year_month_day date{year(yearValue), month(unsigned(FieldValue(stem, 5, 2))),
                              day(unsigned(FieldValue(stem, 8, 2)))};
    const int h = FieldValue(stem, 11, 2), n = FieldValue(stem, 14, 2), s = FieldValue(stem, 17, 2);
    if (yearValue < 2000 || yearValue > 2200 || !date.ok() || h > 23 || n > 59 || s > 59)
        return false;
    Name.Stamp = local_days(date) + hours(h) + minutes(n) + seconds(s);
    if (!suffix.empty()) {
        // The width is kept beside the number because the number alone loses it: "_07" gives 2 and
        // 7, "_007" gives 3 and 7.
        Name.SuffixDigits = int(suffix.size() - 1);
        Name.Suffix = FieldValue(suffix, 1, suffix.size() - 1);
    }
    return true;
}
