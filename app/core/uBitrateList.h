// The bit-rate lists of the settings page: which item a configured rate selects and which
// rate a selection stands for, as plain rules over the items' texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The rate an item stands for when it is not a number.
inline constexpr int32_t kFallbackBitrateKbps = 128;

// The item's number (a whole decimal number, nothing else), or kFallbackBitrateKbps.
int32_t BitrateOfItem(std::string_view Item);

// The item whose rate is closest to Kbps, the earlier one on a tie; -1 for an empty list.
// 100 selects "96", 104 selects "96" (tied with "112"), 500 selects "320".
int32_t NearestBitrateItem(const std::vector<std::string>& Items, int32_t Kbps);

// The rate of item Selected; kFallbackBitrateKbps when Selected is outside the list.
int32_t SelectedBitrate(const std::vector<std::string>& Items, int32_t Selected);
