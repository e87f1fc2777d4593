// Local times of a time range to extract: the text a technician types ("AAAA-MM-DD
// HH:MM:SS"), and the instants a local time names in the environment's time zone, which are
// two in the hour the clocks repeat when daylight saving time ends and none in the hour they
// skip when it starts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uZORRecordingNames.h"

using TAbsSeconds = std::chrono::sys_seconds;

// "2025-03-07 14:05:09" (also with 'T' between date and time); nullopt for anything else,
// an impossible date or time included.
std::optional<TLocalDateTime> ParseClipTime(std::string_view Text);
// The same form, "2025-03-07 14:05:09".
std::string FormatClipTime(TLocalDateTime Time);

// The instants Local names, earliest first: one, two in a repeated hour, none in a skipped one.
std::vector<TAbsSeconds> InstantsOfLocal(TLocalDateTime Local);
// The local time of an instant.
TLocalDateTime LocalOfInstant(TAbsSeconds Instant);
// Local as one instant: the earliest it names; in a skipped hour, the instant the clocks
// show an hour later (the time of day goes on as if they had not jumped).
TAbsSeconds FirstInstantOfLocal(TLocalDateTime Local);
