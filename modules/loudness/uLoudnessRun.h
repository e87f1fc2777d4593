// One recording run of the loudness record: from ZORLoud_Start to ZORLoud_Stop. The audio
// path writes PCM into the run's ring (Push) and the recorder's writers hand their file
// events over (RecorderEvent); the run's own thread takes both, feeds the measurement and
// writes the lines. Stop waits until everything pushed and reported before it is measured
// and matched.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uLoudnessMeasure.h"
#include "uLoudnessRecord.h"
#include "uPcmQueue.h"

// What the display reads while a run measures.
struct TLoudnessDisplay {
    std::atomic<bool> Measuring{false};
    std::atomic<float> ShortTermLufs{0.0f};
    std::atomic<float> SegmentLufs{0.0f};
    std::atomic<int64_t> TakenFrames{0}; // of this run, measured or skipped
};

class TLoudnessRun {
public:
    // Record outlives the run and is used by its thread only until Stop returns; Report gets
    // the measurement's own failures (ZOR_LOUD_EVENT_AUDIO_UNMEASURED) on the run's thread.
    // Throws std::bad_alloc or std::system_error when the ring, a meter or the thread cannot
    // be made.
    TLoudnessRun(const TMeasureSettings& Settings, TLoudnessRecord& Record, TLoudnessDisplay& Display,
                 TLoudnessRecord::TReport Report);
    ~TLoudnessRun(); // Stop()
    TLoudnessRun(const TLoudnessRun&) = delete;
    TLoudnessRun& operator=(const TLoudnessRun&) = delete;

    // Audio path: copies the block into the ring; never waits for the thread. Callers
    // serialise their pushes and make none once Stop has begun.
    void Push(const void* Data, uint32_t ByteLen);
    // A recorder writer's event (copies what it keeps); none once Stop has begun.
    void RecorderEvent(int32_t Slot, int32_t EventCode, const char16_t* Detail);
    // Measures what is left, ends the segments, matches and writes, then ends the thread.
    void Stop();

private:
    struct TEvent {
        int32_t Slot;
        int32_t Code;
        std::string Path;
        std::time_t When;
    };
    void Execute();
    bool TakeEvents();
    bool TakePcm();
    void Measure(const int16_t* Samples, size_t Frames, uint64_t Missed);
    void Wake();

    TMeasureSettings FSettings;
    TLoudnessRecord& FRecord;
    TLoudnessDisplay& FDisplay;
    TLoudnessRecord::TReport FReport;
    uint32_t FFrameBytes;
    TPcmQueue FQueue;
    std::vector<uint8_t> FBlock;
    std::unique_ptr<TLoudnessMeasure> FMeasure; // null after a failure: the rest is skipped
    std::array<bool, kLoudnessSlots> FSlotEnded{};
    std::mutex FEventLock;
    std::deque<TEvent> FEvents; // under FEventLock
    std::atomic<uint32_t> FWake{0};
    std::atomic<bool> FStopping{false};
    std::thread FThread;
};
