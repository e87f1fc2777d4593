// The byte ring between a record stream (the PulseAudio loop thread writes) and its reader
// (the delivery thread or BASS_ChannelGetData). A hole, written as no data, becomes silence
// of the same length; when full, the oldest bytes give way. Not locked: the recording holds
// its lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TRecordRing {
public:
    // Capacity in bytes, a whole number of frames of FrameBytes.
    TRecordRing(size_t Capacity, size_t FrameBytes);

    // Appends Length bytes, or Length bytes of silence when Data is null.
    void Write(const void* Data, size_t Length);
    // Takes up to MaxBytes, whole frames only, into Target (may be null: discarded).
    size_t Read(void* Target, size_t MaxBytes);

    size_t Count() const { return FCount; }
    size_t Capacity() const { return FBuffer.size(); }
    // Bytes given up to make room, in total.
    uint64_t Dropped() const { return FDropped; }

private:
    std::vector<uint8_t> FBuffer;
    const size_t FFrameBytes;
    size_t FHead = 0;
    size_t FCount = 0;
    uint64_t FDropped = 0;
};
