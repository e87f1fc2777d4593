/*
 * Reads the numbers out of the list texts and compares them, so that a rate can be turned into an
 * item's index and an index back into a rate.
 */
#include "uBitrateList.h"

#include <charconv>
#include <cstdlib>
#include <limits>

int32_t BitrateOfItem(std::string_view Item)
{
    int32_t value = 0;
    const char* end = Item.data() + Item.size();
    const auto [ptr, ec] = std::from_chars(Item.data(), end, value);
    // The ptr test rejects trailing text: "96 kbps" parses as 96 but stops at the space, so it
    // gives the fallback.
    if (Item.empty() || ec != std::errc() || ptr != end)
        return kFallbackBitrateKbps;
    return value;
}

int32_t NearestBitrateItem(const std::vector<std::string>& Items, int32_t Kbps)
{
    int32_t best = -1;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < Items.size(); ++i) {
        // An item that is no number competes as 128.
        const int64_t distance = std::llabs(int64_t{BitrateOfItem(Items[i])} - Kbps);
        if (distance < bestDistance) { // strictly closer: the earlier item wins a tie
            bestDistance = distance;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

int32_t SelectedBitrate(const std::vector<std::string>& Items, int32_t Selected)
{
    if (Selected < 0 || static_cast<size_t>(Selected) >= Items.size())
        return kFallbackBitrateKbps;
    return BitrateOfItem(Items[static_cast<size_t>(Selected)]);
}
