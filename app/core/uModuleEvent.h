// What a module reported, once the controller has handled it (main thread): the record the
// session's module-event observers get.
#pragma once

#include <cstdint>
#include <string>

struct TZORModuleEvent {
    enum class TSource { Audio, Recorder, Detector, Loudness };
    TSource Source;
    int32_t Slot = -1;  // recorder 0..2 (also of the loudness record's events); -1 otherwise
    int32_t Event = 0;  // the module's event number (ZOR_AUDIO_EVENT_*, ZOR_REC_EVENT_*, ZOR_DET_EVENT_*,
                        // ZOR_LOUD_EVENT_*)
    int32_t Code = 0;   // the audio module's error code; 0 otherwise
    std::string Detail; // the recorder's detail text (the file created or closed), the loudness
                        // record's line; empty otherwise
};
