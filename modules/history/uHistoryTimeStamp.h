// Time stamps of history records: "dd/mm/yyyy hh:nn:ss" in local time, with the date and
// time separators of the environment's LC_TIME locale ("/" and ":" when it names none).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

struct THistorySeparators {
    std::string Date = "/";
    std::string Time = ":";
};

// Reads LC_ALL / LC_TIME / LANG as the C library resolves them, independently of the
// process's current locale; falls back to "/" and ":" for a locale that is not installed.
THistorySeparators SeparatorsFromEnvironment();

// The first literal character of a strftime pattern such as "%d/%m/%Y" or "%T" (composite
// conversions are expanded); empty when that character is not ASCII punctuation or a blank.
std::string SeparatorOfPattern(std::string_view Pattern);

std::string FormatTimeStamp(const std::tm& Local, const THistorySeparators& Separators);
