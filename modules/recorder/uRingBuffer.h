// The bounded PCM buffer between the audio path and one recorder slot's writer thread.
// The producer never waits: when the buffer is full the new audio is discarded (old audio
// stays) and counted, so the writer can report the loss. It holds bytes, not frames.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// An auto-reset event: Set wakes one waiter (or the next wait) and resets itself.
class TAutoResetEvent {
public:
    void Set();
    // True if the event was set within TimeoutMs; consumes the signal.
    bool WaitFor(uint32_t TimeoutMs);

private:
    std::mutex FLock;
    std::condition_variable FCond;
    bool FSignalled = false;
};

class TPcmRingBuffer {
public:
    static constexpr uint32_t MinCapacity = 65536;

    // Capacity is raised to MinCapacity when smaller; the storage is allocated here, once.
    explicit TPcmRingBuffer(uint32_t CapacityBytes);
    TPcmRingBuffer(const TPcmRingBuffer&) = delete;
    TPcmRingBuffer& operator=(const TPcmRingBuffer&) = delete;

    // Accepts as much of the block as fits and returns that count; the rest is counted as
    // dropped. Sets the data event only when something was accepted. Never blocks beyond
    // the short copy under the lock and never allocates.
    uint32_t Write(const void* Data, uint32_t ByteLen);
    // Copies out up to MaxBytes of the oldest bytes; 0 when empty.
    uint32_t Read(void* Dest, uint32_t MaxBytes);
    // One signal may stand for several writes: read until Read returns 0 before waiting.
    bool WaitForData(uint32_t TimeoutMs) { return FDataEvent.WaitFor(TimeoutMs); }
    // Wakes a waiting reader without data (stop requests).
    void SignalEvent() { FDataEvent.Set(); }
    // Total bytes discarded since creation; never reset.
    int64_t GetDroppedBytes();
    // Empties the buffer; the dropped count stays.
    void Clear();

    uint32_t Capacity() const { return FCapacity; }

private:
    const uint32_t FCapacity;
    std::unique_ptr<uint8_t[]> FBuffer;
    uint32_t FReadPos = 0;
    uint32_t FWritePos = 0;
    uint32_t FCount = 0;
    int64_t FDroppedBytes = 0;
    std::mutex FLock;
    TAutoResetEvent FDataEvent;
};
