// The detector benchmark's anchor: the RMS of one block from the exact 64-bit sum of its
// squared samples, in the one pass a vectoriser can take. Built twice (CMakeLists.txt): with
// the project's flags, as the module is, and with the vectoriser's full cost model.
#include <cmath>
#include <cstdint>

double ZOR_ANCHOR_RMS(const int16_t* Samples, uint32_t Count)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < Count; ++i) {
        const int32_t v = Samples[i];
        sum += static_cast<uint32_t>(v * v);
    }
    return std::sqrt(static_cast<double>(sum) / 1073741824.0 / Count);
}
