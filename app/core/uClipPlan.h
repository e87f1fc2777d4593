// Which samples of which segments make up a clip of a recorder's folder, without touching a
// file: the segments (their opening instants, from their names, and their decoded lengths)
// laid out on the clock, the joins between them, the holes where nothing was recorded, and
// the pieces of audio and silence from the first to the last second asked for.
//
// Each segment is placed at the second its name gives. Segments follow each other without
// a gap, but a name holds the opening time only to the second (and the capture clock and the
// system clock drift apart), so the next name lies a little before or after where the audio
// of the previous one ends. A segment the writer cut holds a whole number of minutes; the
// segment after it, named within kClipJoinSlackSeconds of its end, continues it. A segment of
// any other length ended with a stop: whatever follows starts after a hole, unless it is
// named before that segment's end. Joins never drop or repeat audio; a time inside a join's
// slack belongs to the join point, and a time two segments' names both claim belongs to the
// earlier one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uClipTimes.h"

inline constexpr int64_t kClipJoinSlackSeconds = 3;

struct TClipSegment {
    std::string Name;     // file name in the folder
    TAbsSeconds Start{};  // the instant its name gives
    int Suffix = 0;       // collision suffix, 0 without
    int64_t Frames = 0;   // decoded length in sample frames
};

// A run of frames of the clip: frames [From, From + Count) of segment Segment, or Count
// frames of silence (Segment -1).
struct TClipPiece {
    int Segment = -1;
    int64_t From = 0;
    int64_t Count = 0;
};

// Time without recording inside the clip, as frames counted from the epoch at the clip's
// rate: [From, To).
struct TClipHole {
    int64_t From = 0;
    int64_t To = 0;
};

struct TClipPlan {
    std::vector<TClipPiece> Pieces;  // in clip order, none empty
    std::vector<TClipHole> Holes;    // the silent pieces' times, in order
    int64_t TotalFrames = 0;
    int64_t AudioFrames = 0;  // frames taken from segments
    int SegmentsUsed = 0;
};

// Orders segments as they were recorded: by instant, then by collision suffix.
void SortClipSegments(std::vector<TClipSegment>& Segments);

// Frames [From, To) of Plan's clip as a plan of their own (pieces cut to fit; holes and
// counts left empty but for TotalFrames).
TClipPlan SliceClipPlan(const TClipPlan& Plan, int64_t From, int64_t To);

// The clip [From, To) of Segments (sorted by SortClipSegments) at Rate frames per second.
// AudioFrames is 0 when no recorded frame falls inside it.
TClipPlan PlanClip(const std::vector<TClipSegment>& Segments, uint32_t Rate, TAbsSeconds From, TAbsSeconds To);
