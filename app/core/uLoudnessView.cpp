// The loudness figures of the main page; see uLoudnessView.h.
#include "uLoudnessView.h"

#include <cmath>

#include "uZORLocale.h"

namespace {

// No 16-bit signal measures this low, even one step at 20 Hz under the weighting filter; a
// figure below it is what the filters leave while they decay after digital silence.
constexpr float kSilenceBelowLufs = -120.0f;

std::string LufsText(bool Measuring, float Value)
{
    if (!Measuring || std::isnan(Value))
        return "-- LUFS";
    if (std::isinf(Value) || Value < kSilenceBelowLufs)
        return Value < 0 ? "-\u221e LUFS" : "-- LUFS";
    return ZORFormatOneDecimal(Value) + " LUFS";
}

} // namespace

TZORLoudnessView LoudnessViewFor(bool ModuleUsable, bool Measuring, float ShortTermLufs, float SegmentLufs)
{
    if (!ModuleUsable)
        return {"Loudness: registro indisponível (veja o histórico)", ""};
    return {"Curto prazo (3 s): " + LufsText(Measuring, ShortTermLufs),
            "Integrado do arquivo atual: " + LufsText(Measuring, SegmentLufs)};
}
