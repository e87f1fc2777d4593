// One recorder slot's writer: a thread that drains the slot's ring buffer, encodes the PCM
// to constant-bit-rate MP3 through the audio library layer and writes it into a sequence of
// segment files, each holding exactly the configured number of minutes of audio frames.
//
// Events (raised on the writer's thread through the notify procedure):
//   1 segment file created (Detail: its path)      2 segment file completed and closed
//   3 error, state 3 (-304)                          4 audio discarded, ring buffer full
//   5 segment file removed at its close: it held no audio a decoder could give
//
// A failure of the disk (a write, a flush, the folder or the file that cannot be made) is
// not the end: the writer says so once (event 3, state 3), lets the audio pass while it
// cannot write, and tries a new segment every retry interval until one opens (event 1,
// state 0). Only a fault of the audio library layer (the stream, refused PCM) ends it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uBassDynamic.h"
#include "uRecorderPlatform.h"
#include "uRingBuffer.h"
#include "uZORContracts.h"

// SlotIndex, EventCode, ErrorCode, Detail (UTF-8).
using TRecorderNotifyProc =
    std::function<void(int32_t SlotIndex, int32_t EventCode, int32_t ErrorCode, const std::string& Detail)>;

// What one worker records: its slot's settings and the format of the PCM it is given.
struct TRecorderWorkerSettings {
    int32_t SlotIndex = 0;
    std::string OutputFolder;  // a trailing '/' is added when missing
    int32_t SplitMinutes = 0;
    int32_t BitrateKbps = 0;
    uint16_t SampleRate = 0;
    uint16_t Channels = 0;
    uint16_t BitsPerSample = 0;
    // How long a writer that cannot write waits before it tries a new segment.
    uint64_t RetryIntervalMs = 30000;
};

class TRecorderWorker {
public:
    static constexpr uint32_t RingBytes = 4194304;  // about 23.8 s of 44.1 kHz stereo
    static constexpr uint32_t ReadBlockBytes = 32768;
    static constexpr uint32_t DrainBlockBytes = 16384;
    static constexpr uint64_t FlushIntervalMs = 5000;

    // Copies both library records (they must stay loaded while the worker lives); the
    // thread is not running until Start.
    TRecorderWorker(const TRecorderWorkerSettings& Settings, const TBassCoreApi& Bass, const TBassEncApi& BassEnc,
                    TRecorderNotifyProc Notify);
    // Requests a stop and waits for the thread (which first writes out the ring).
    ~TRecorderWorker();
    TRecorderWorker(const TRecorderWorker&) = delete;
    TRecorderWorker& operator=(const TRecorderWorker&) = delete;

    void Start();
    // Any thread: copies the block into the ring (0 once a stop was requested).
    uint32_t EnqueuePcm(const void* Data, uint32_t ByteLen);
    // Any thread: the writer finishes what is in the ring, closes its file and ends.
    void RequestStop();
    // Waits until the thread has ended (returns at once if it never started).
    void WaitFor();
    // Any thread: the slot's status record (1068 bytes, all written).
    void GetSnapshot(TZORRecorderSlotStatus& Status);

private:
    // What a step of the writer's loop leaves it to do.
    enum class TNext {
        Record, // go on
        Failed, // the disk failed: the writer waits to try a new segment
        Ended,  // the writer has ended and raised its closing events
    };

    void Execute();
    void Run(std::vector<uint8_t>& Work);
    bool StopPending() const { return FStopRequested.load(); }
    // Steps of the loop.
    bool CreateStream();
    TNext FeedRead(const uint8_t* Data, uint32_t Len);
    TNext CutSegment();
    TNext FlushIfDue();
    TNext OpenSegmentOrFail();
    bool OpenSegment(std::string& ErrorText);
    void CloseSegment(bool Notify);
    // Stops the encoder (its tail goes to the file) and syncs and closes the file; no event.
    // True when the file was removed because it held no audio.
    bool StopEncoderAndCloseFile();
    // The open file lost its last name (deleted, or its folder was): what it held is gone.
    TNext ReplaceLostFile();
    // While failed: the audio passes, and a new segment is tried once the interval is over.
    TNext RetryIfDue();
    uint64_t RetryFreeBytes() const;
    // The last step of the thread, however it ended; no event.
    void ReleaseStreamAndFile();
    void DrainEncoder();
    static void EncoderProc(ZorBassHandle Encoder, ZorBassHandle Channel, const void* Buffer,
                            uint32_t Length, uint64_t Offset, void* User);
    void EncoderOutput(const void* Buffer, uint32_t Length, uint64_t Offset);
    void NoteWriteError(int Err);
    // The ways the writer ends, each with its own order of events and state.
    void EndStopped();
    void EndFatal(const std::string& Detail);
    void EndOnRefusedPcm();
    TNext Fail(const std::string& Detail);
    bool WriteFailed() const { return FWriteError != 0; }
    TNext FailOnWriteError();
    void EndOnException();
    void ReportDroppedAudio();
    void SetState(int32_t State, int32_t ErrorCode);
    std::string MakeSegmentFileName();
    void Raise(int32_t EventCode, int32_t ErrorCode, const std::string& Detail);
    int32_t LibraryError();

    const int32_t FSlotIndex;
    const TBassCoreApi FBass;
    const TBassEncApi FBassEnc;
    const std::string FOutputFolder;  // with a trailing '/'
    const int32_t FSplitMinutes;
    const int32_t FBitrateKbps;
    const uint16_t FSampleRate;
    const uint16_t FChannels;
    const uint16_t FBitsPerSample;
    const uint32_t FBytesPerFrame;
    const int64_t FTargetFrames;
    const uint64_t FRetryIntervalMs;
    TPcmRingBuffer FRing;
    const TRecorderNotifyProc FNotify;

    std::mutex FStateLock;  // guards the five fields below; never held while calling out
    int32_t FCurrentState = ZOR_REC_STATE_STOPPED;
    std::string FCurrentFile;
    int64_t FFramesInSegment = 0;
    int64_t FBytesWritten = 0;
    int32_t FLastErrorCode = 0;

    std::atomic<bool> FStopRequested{false};  // single write, read by the writer's loop

    // Owned by the writer's thread.
    ZorBassHandle FDecodeStream = 0;
    ZorBassHandle FEncoder = 0;
    TZORUniqueFd FFile;
    std::string FFilePath;  // the open (or last) segment file
    int64_t FFilePos = 0;
    int64_t FFileEnd = 0;  // end of the bytes written to it so far
    // errno of the first failed write of encoded bytes, 0 while none failed. Set by the
    // encoder callback, which runs inside the library calls the writer makes; the writer
    // acts on it once each such call has returned.
    int FWriteError = 0;
    uint64_t FLastFlushTick;
    bool FFailed = false;     // a disk failure was reported; no file is open
    uint64_t FFailedTick = 0; // when the last attempt failed
    int64_t FReportedDropped = 0;
    std::vector<uint8_t> FDrainBuffer;

    std::thread FThread;
};
