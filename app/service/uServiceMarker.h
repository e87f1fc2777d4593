// Tells a window start from a service start of the other copy. Both take the same
// single-instance lock, so a second start only learns that "someone" runs; the service also
// holds a lock on a marker file beside it, in the same per-user runtime folder. A lock, not a
// file's presence, so a service that was killed never leaves a false marker behind: the
// kernel drops it with the process.
#pragma once

#include <string>

#include "uOtherInstance.h" // what a refused start says
#include "uZORUniqueFd.h"

class TZORServiceMarker {
public:
    TZORServiceMarker() = default;
    enum class TResult { Held, HeldElsewhere, Failed };
    // Takes the marker for this process's lifetime (or until the object goes): HeldElsewhere
    // while another service runs; Failed with ErrorText when the folder or file is unusable.
    TResult Hold(std::string& ErrorText);
    bool Held() const { return FFd.Valid(); }

private:
    TZORUniqueFd FFd;
};

// True when some process holds the marker now: a service runs. Asked by a window start.
bool ZORServiceRunning();
