// The audio of a clip's plan, decoded on a thread of its own ahead of the encoder: the
// pieces in order, as blocks of PCM (or counts of silence) in a short queue, so that decoding
// the segments and encoding the clip run at the same time. The queue holds at most a few
// blocks; the decoder waits while it is full.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uClipPlan.h"

struct TClipBlock {
    std::vector<int16_t> Pcm;  // interleaved frames; empty for silence
    int64_t SilenceFrames = 0;
};

class TClipEncoder;
struct TClipProgress;

class TClipDecoder {
public:
    // Paths: the plan's segments' files, by segment index. Cancel, when set, stops decoding.
    TClipDecoder(const TClipPlan& Plan, std::vector<std::string> Paths, int Channels, const std::atomic<bool>* Cancel);
    ~TClipDecoder();  // stops the thread and waits for it
    TClipDecoder(const TClipDecoder&) = delete;
    TClipDecoder& operator=(const TClipDecoder&) = delete;

    // False when the thread could not be made (Error says so).
    bool Start(std::string& Error);
    // The next block in clip order; false at the end of the clip or after an error (Error
    // then set) or a cancel.
    bool Next(TClipBlock& Block, std::string& Error);
    // What was noticed on the way (a file shorter than measured, completed with silence).
    std::vector<std::string> Notes();

private:
    void Run();
    bool DecodePiece(const TClipPiece& Piece);
    bool Push(TClipBlock&& Block);
    bool Stopping() const;

    const TClipPlan FPlan;
    const std::vector<std::string> FPaths;
    const int FChannels;
    const std::atomic<bool>* const FCancel;

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TClipBlock> FQueue;
    bool FEnded = false;   // the decoder has pushed its last block (or failed)
    bool FStop = false;    // the reader is gone: the decoder ends
    std::string FError;
    std::vector<std::string> FNotes;
    std::thread FThread;
};

// Starts Decoder and puts every block it gives into Encoder, adding the frames to Progress
// (when given) as they go; the frames put. Short of the plan's total, Error says why (empty
// after a cancel); Notes gets the decoder's.
int64_t EncodeDecodedClip(TClipDecoder& Decoder, TClipEncoder& Encoder, int Channels, TClipProgress* Progress,
                          std::string& Error, std::vector<std::string>& Notes);
