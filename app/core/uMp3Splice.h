// Joining two MP3 streams that encode the same PCM on the same frame grid, at a frame both
// hold, so that the clip can be encoded in pieces at once and still be one stream a decoder
// plays as if one encoder had made it. A layer III frame's audio data may begin in the frames
// before it (the bit reservoir, "main_data_begin" bytes back); at the join, the first frame
// taken from the second stream finds there the bytes its own stream had, copied into the
// unused end of the first stream's data (what its next frame would have used). The join is
// made only where that fits and where both streams use long blocks around it, so the
// decoder's overlap of one frame into the next joins blocks of one shape. MPEG-1 only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The frames of an encoded stream: offsets and sizes in Bytes, from the frame at Start on.
struct TMp3Frames {
    std::vector<size_t> Offset;
    std::vector<size_t> Size;
};
TMp3Frames ListMp3Frames(const std::vector<uint8_t>& Bytes, size_t Start);

// Whether frame K of A (the stream that goes on to the join) and frame K of B (the one the
// clip takes from K on) can be joined there: both MPEG-1 layer III without CRC, long blocks
// in K - 1 and K of both, and B's reservoir at K no larger than A's.
bool CanJoinAt(const std::vector<uint8_t>& A, const TMp3Frames& FramesA, size_t KA, const std::vector<uint8_t>& B,
               const TMp3Frames& FramesB, size_t KB);

// Copies the bytes B's frame KB takes from before it into the unused end of A's data before
// frame KA (CanJoinAt must hold). A's frames before KA then carry B's reservoir.
void JoinReservoir(std::vector<uint8_t>& A, const TMp3Frames& FramesA, size_t KA, const std::vector<uint8_t>& B,
                   const TMp3Frames& FramesB, size_t KB);
