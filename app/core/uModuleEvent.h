// What a module reported, once the controller has handled it (main thread): the record the
// session's module-event observers get.
#pragma once

#include <cstdint>
#include <string>

// The event numbers the observers read.
inline constexpr int32_t kRecorderFileCreated = 1; // Detail: the new file
inline constexpr int32_t kRecorderFileClosed = 2;  // Detail: the closed file
inline constexpr int32_t kRecorderError = 3;
inline constexpr int32_t kAudioDeviceLostEvent = 3;
inline constexpr int32_t kDetectorAlertEvent = 1;

struct TZORModuleEvent {
    enum class TSource { Audio, Recorder, Detector };
    TSource Source;
    int32_t Slot = -1;  // recorder 0..2; -1 otherwise
    int32_t Event = 0;  // the module's event number
    int32_t Code = 0;   // the audio module's error code; 0 otherwise
    std::string Detail; // the recorder's detail text (the file of events 1 and 2); empty otherwise
};
