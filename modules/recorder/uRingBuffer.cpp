// Bounded byte ring with discard-on-overflow; see uRingBuffer.h.
#include "uRingBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

// Carries PCM bytes from a producer to a reader through a fixed ring, with an auto-reset event to
// wake the reader. Write copies under the ring's lock, then signals after releasing it, so the
// woken reader does not run straight into that lock. Signals do not add up: several Set calls
// before a wait leave one, so the reader drains the ring before waiting again. FSignalled keeps a
// signal that arrives while nobody waits.
void TAutoResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FSignalled = true;
    }
    FCond.notify_one();
}

bool TAutoResetEvent::WaitFor(uint32_t TimeoutMs)
{
    std::unique_lock<std::mutex> lock(FLock);
    // The predicate is checked before sleeping and after each wake-up, so an earlier Set returns
    // at once and a spurious wake-up does not count as a signal.
    if (!FCond.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [this] { return FSignalled; }))
        return false;
    FSignalled = false;
    return true;
}

TPcmRingBuffer::TPcmRingBuffer(uint32_t CapacityBytes)
    : FCapacity(std::max(CapacityBytes, MinCapacity)), FBuffer(new uint8_t[FCapacity])
{
}

uint32_t TPcmRingBuffer::Write(const void* Data, uint32_t ByteLen)
{
    if (Data == nullptr || ByteLen == 0)
        return 0;
    const auto* src = static_cast<const uint8_t*>(Data);
    uint32_t accepted;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // FCount tells a full ring from an empty one, since FReadPos equals FWritePos in both
        // cases.
        const uint32_t free = FCapacity - FCount;
        accepted = ByteLen;
        if (ByteLen > free) {
            // The end of the new block is lost; what is already buffered stays.
            FDroppedBytes += ByteLen - free;
            accepted = free;
        }
        if (accepted == 0)
            return 0;
        // A block that crosses the end is copied in two parts: with a capacity of 65536, FWritePos
        // 65000 and 1000 accepted bytes, 536 go to the end, 464 to the start, and FWritePos
        // becomes 464.
        const uint32_t first = std::min(accepted, FCapacity - FWritePos);
        std::memcpy(FBuffer.get() + FWritePos, src, first);
        if (accepted > first)
            std::memcpy(FBuffer.get(), src + first, accepted - first);
        FWritePos = (FWritePos + accepted) % FCapacity;
        FCount += accepted;
    }
    FDataEvent.Set();
    return accepted;
}

uint32_t TPcmRingBuffer::Read(void* Dest, uint32_t MaxBytes)
{
    if (Dest == nullptr || MaxBytes == 0)
        return 0;
    auto* dst = static_cast<uint8_t*>(Dest);
    std::lock_guard<std::mutex> lock(FLock);
    if (FCount == 0)
        return 0;
    const uint32_t n = std::min(MaxBytes, FCount);
    const uint32_t first = std::min(n, FCapacity - FReadPos);
    std::memcpy(dst, FBuffer.get() + FReadPos, first);
    if (n > first)
        std::memcpy(dst + first, FBuffer.get(), n - first);
    FReadPos = (FReadPos + n) % FCapacity;
    FCount -= n;
    return n;
}

int64_t TPcmRingBuffer::GetDroppedBytes()
{
    std::lock_guard<std::mutex> lock(FLock);
    return FDroppedBytes;
}

void TPcmRingBuffer::Clear()
{
    // A signal already set survives this, so the next wait may succeed with nothing to read.
    std::lock_guard<std::mutex> lock(FLock);
    FReadPos = 0;
    FWritePos = 0;
    FCount = 0;
}
