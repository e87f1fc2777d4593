// Invariant check for the fuzz targets: a broken invariant stops the run as a crash.
#pragma once

inline void Require(bool Condition)
{
    if (!Condition)
        __builtin_trap();
}
