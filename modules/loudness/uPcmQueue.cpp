// The lock-free PCM ring; see uPcmQueue.h.
#include "uPcmQueue.h"

#include <algorithm>
#include <cstring>

namespace {

size_t PowerOfTwoAtLeast(size_t N)
{
    // Starting at 4096 makes that the smallest ring: a request for 100 bytes gets 4096, one for
    // 5000 gets 8192.
    size_t p = 4096;
    while (p < N)
        p <<= 1;
    return p;
}

} // namespace

TPcmQueue::TPcmQueue(size_t CapacityBytes, uint32_t FrameBytes)
    : FCapacity(PowerOfTwoAtLeast(CapacityBytes)),
      FMask(FCapacity - 1),
      FFrameBytes(FrameBytes ? FrameBytes : 1)
{
    FBuffer = std::make_unique<uint8_t[]>(FCapacity);
    // A quarter of the ring, whole frames, so a block always fits an idle ring.
    FMaxBlock = static_cast<uint32_t>((FCapacity / 4) / FFrameBytes * FFrameBytes);
}

void TPcmQueue::CopyIn(uint64_t At, const void* Data, size_t Len)
{
    // At counts bytes and is not wrapped; the mask turns it into an offset, which needs the power
    // of two. In a 4096-byte ring, 16 bytes at offset 4090 put 6 at the end and 10 at the start.
    const size_t at = static_cast<size_t>(At & FMask);
    const size_t first = std::min(Len, FCapacity - at);
    std::memcpy(FBuffer.get() + at, Data, first);
    std::memcpy(FBuffer.get(), static_cast<const uint8_t*>(Data) + first, Len - first);
}

void TPcmQueue::CopyOut(uint64_t At, void* Dest, size_t Len) const
{
    const size_t at = static_cast<size_t>(At & FMask);
    const size_t first = std::min(Len, FCapacity - at);
    std::memcpy(Dest, FBuffer.get() + at, first);
    std::memcpy(static_cast<uint8_t*>(Dest) + first, FBuffer.get(), Len - first);
}

bool TPcmQueue::Write(const void* Data, uint32_t ByteLen)
{
    bool allFit = true;
    const auto* bytes = static_cast<const uint8_t*>(Data);
    uint32_t left = ByteLen / FFrameBytes * FFrameBytes;
    while (left > 0) {
        const uint32_t len = std::min(left, FMaxBlock);
        const uint64_t head = FHead.load(std::memory_order_relaxed);
        // The acquire pairs with the release in Read: space counted as free has already been
        // copied out, so overwriting it cannot disturb the reader.
        const uint64_t used = head - FTail.load(std::memory_order_acquire);
        if (used + sizeof(THeader) + len > FCapacity) {
            FPendingMissed += len / FFrameBytes;
            allFit = false;
        } else {
            const THeader header{FPendingMissed, len, 0};
            CopyIn(head, &header, sizeof header);
            CopyIn(head + sizeof header, bytes, len);
            // Cleared only once a header has taken the count, so drops in a row add up.
            FPendingMissed = 0;
            // Published last and in one step, so the reader never meets a header without its
            // audio.
            FHead.store(head + sizeof header + len, std::memory_order_release);
        }
        // Moves on after a drop too: a later piece of the same call may still fit, and its header
        // then marks the gap.
        bytes += len;
        left -= len;
    }
    return allFit;
}

bool TPcmQueue::Read(uint8_t* Dest, TBlock& Block)
{
    const uint64_t tail = FTail.load(std::memory_order_relaxed);
    if (FHead.load(std::memory_order_acquire) == tail)
        return false;
    THeader header;
    CopyOut(tail, &header, sizeof header);
    CopyOut(tail + sizeof header, Dest, header.Bytes);
    // Gives the space back only after both copies; stored earlier, a writer could overwrite the
    // block while it is being read.
    FTail.store(tail + sizeof header + header.Bytes, std::memory_order_release);
    Block.MissedFrames = header.MissedFrames;
    Block.Bytes = header.Bytes;
    return true;
}

uint64_t TPcmQueue::TakeTrailingMissed()
{
    const uint64_t missed = FPendingMissed;
    FPendingMissed = 0;
    return missed;
}
