// The hand-over of PCM from the audio path to the measuring thread: a byte ring written by
// the PCM callback and read by one worker without any lock between them (head and tail are
// atomics). Writers are serialised among themselves (the capture thread and the watchdog's
// silence may both deliver), never against the reader, so the audio path never waits for
// the measurement. A block that does not fit is dropped whole and its frames are carried in
// the header of the next block that fits, so the reader knows how much audio it missed and
// where, and the segments still follow the recorders' files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class TPcmQueue {
public:
    // Capacity in bytes, rounded up to a power of two; FrameBytes whole frames per block.
    TPcmQueue(size_t CapacityBytes, uint32_t FrameBytes);
    TPcmQueue(const TPcmQueue&) = delete;
    TPcmQueue& operator=(const TPcmQueue&) = delete;

    // Audio path: copies the whole frames of the block (a trailing part frame is dropped);
    // false when it did not fit and was counted as missed. Allocates nothing.
    bool Write(const void* Data, uint32_t ByteLen);

    // The reader's view of one block.
    struct TBlock {
        uint64_t MissedFrames = 0; // dropped right before this block
        uint32_t Bytes = 0;        // copied into the reader's buffer
    };
    // Reader: takes the next block into Dest (at least MaxBlockBytes() long); false when
    // the ring is empty.
    bool Read(uint8_t* Dest, TBlock& Block);
    // Frames dropped since the last block that fit: the reader takes them at the end of a
    // run, once no writer can come any more.
    uint64_t TakeTrailingMissed();
    // The largest block a writer may store (larger ones are split).
    uint32_t MaxBlockBytes() const { return FMaxBlock; }

private:
    struct THeader {
        uint64_t MissedFrames;
        uint32_t Bytes;
        uint32_t Reserved;
    };
    void CopyIn(uint64_t At, const void* Data, size_t Len);
    void CopyOut(uint64_t At, void* Dest, size_t Len) const;

    std::unique_ptr<uint8_t[]> FBuffer;
    size_t FCapacity;
    size_t FMask;
    uint32_t FFrameBytes;
    uint32_t FMaxBlock;
    uint64_t FPendingMissed = 0;                // the writers'
    alignas(64) std::atomic<uint64_t> FHead{0}; // bytes ever written
    alignas(64) std::atomic<uint64_t> FTail{0}; // bytes ever read
};
