// Byte ring of a recording.
#include "uRecordRing.h"

#include <algorithm>
#include <cstring>

// A fixed byte buffer keeps the newest audio: FHead is the oldest byte and FCount the number
// stored. Capacity is cut to whole frames but is at least one, so 10 bytes with 4-byte frames
// become 8. Write discards old bytes to make room and Read removes whole frames. There is no
// locking here, so callers must serialize access.
TRecordRing::TRecordRing(size_t Capacity, size_t FrameBytes)
    : FBuffer(std::max(Capacity - Capacity % FrameBytes, FrameBytes)), FFrameBytes(FrameBytes)
{
}

void TRecordRing::Write(const void* Data, size_t Length)
{
    const size_t Cap = FBuffer.size();
    const auto* Bytes = static_cast<const uint8_t*>(Data);
    if (Length > Cap) {  // only the newest Cap bytes can stay
        // With Cap 8, 4 bytes stored and 12 arriving, 4 + 12 - 8 = 8 bytes are lost.
        FDropped += FCount + Length - Cap;
        if (Bytes)
            Bytes += Length - Cap;
        Length = Cap;
        FHead = 0;
        FCount = 0;
    }
    if (FCount + Length > Cap) {
        const size_t Excess = FCount + Length - Cap;
        FHead = (FHead + Excess) % Cap;
        FCount -= Excess;
        FDropped += Excess;
    }
    size_t Tail = (FHead + FCount) % Cap;
    size_t Left = Length;
    while (Left > 0) {
        const size_t Run = std::min(Left, Cap - Tail);
        if (Bytes) {
            std::memcpy(FBuffer.data() + Tail, Bytes, Run);
            Bytes += Run;
        } else {
            std::memset(FBuffer.data() + Tail, 0, Run);
        }
        Tail = (Tail + Run) % Cap;
        Left -= Run;
    }
    FCount += Length;
}

size_t TRecordRing::Read(void* Target, size_t MaxBytes)
{
    size_t N = std::min(FCount, MaxBytes);
    N -= N % FFrameBytes;
    const size_t Cap = FBuffer.size();
    // A read may wrap: with Cap 8, FHead 6 and N 4, two bytes come from the end and two from the
    // start. A null Target discards them.
    const size_t First = std::min(N, Cap - FHead);
    if (Target && N > 0) {
        std::memcpy(Target, FBuffer.data() + FHead, First);
        std::memcpy(static_cast<uint8_t*>(Target) + First, FBuffer.data(), N - First);
    }
    FHead = (FHead + N) % Cap;
    FCount -= N;
    return N;
}
