// A long clip encoded in several pieces at once, one encoder per thread, then joined into one
// stream: each piece's encoder starts a few frames early on the clip's frame grid (so its
// frames are the frames one encoder would have made there) and runs a few frames past its
// end, and the pieces are joined at a frame both hold where their bit reservoirs allow it
// (uMp3Splice). One Info frame for the whole stream goes in front. Where no join fits, the
// caller encodes the clip in one piece instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "uClipExtractor.h"
#include "uClipPlan.h"

enum class TParallelOutcome { Done, Cancelled, Failed, NoJoin };

struct TParallelSetup {
    std::string LibraryFolder;
    uint32_t Rate = 0;
    int Channels = 0;
    int Kbps = 0;
    int Pieces = 0;  // encoders at once (2 or more)
};

// How many pieces a clip of TotalFrames at Rate is encoded in: Threads, or with 0 half the
// machine's cores (at most 8), no piece shorter than 30 s; 1 means one encoder.
int ClipPiecesFor(int64_t TotalFrames, uint32_t Rate, int Threads);

// Encodes Plan (its segments' files in Paths) as Setup.Pieces pieces and joins them into
// Out, the whole MP3 file. Progress counts the frames encoded (pieces overlap a little);
// Notes gets what the decoders noticed.
TParallelOutcome EncodeClipInPieces(const TClipPlan& Plan, const std::vector<std::string>& Paths,
                                    const TParallelSetup& Setup, TClipProgress* Progress,
                                    const std::atomic<bool>* Cancel, std::vector<uint8_t>& Out, std::string& Error,
                                    std::vector<std::string>& Notes);
