// The loudness figures of the main page; see uLoudnessView.h.
#include "uLoudnessView.h"

#include <cmath>

#include "uZORLocale.h"

namespace {

std::string LufsText(bool Measuring, float Value)
{
    if (!Measuring || std::isnan(Value))
        return "-- LUFS";
    if (std::isinf(Value))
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
