// The loudness figures the "Principal" page shows beside the level meters, computed without
// widgets: REC 1's short-term loudness (3 s) and the integrated loudness of its current file,
// from the loudness module's state, or why there are none.
#pragma once

#include <string>

struct TZORLoudnessView {
    std::string ShortTermText; // "Curto prazo (3 s): -23,0 LUFS"
    std::string SegmentText;   // "Integrado do arquivo atual: -22,8 LUFS"
    bool operator==(const TZORLoudnessView&) const = default;
};

// ModuleUsable: the loudness module loaded (else the page says it is missing); Measuring and
// the two values as ZORLoud_GetState gives them. One decimal with the environment's decimal
// separator, as the level labels; "--" while nothing is measured, "-∞" for digital silence.
TZORLoudnessView LoudnessViewFor(bool ModuleUsable, bool Measuring, float ShortTermLufs, float SegmentLufs);
