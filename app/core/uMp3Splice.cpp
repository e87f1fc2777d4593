// Joining MP3 streams at a frame; see uMp3Splice.h.
#include "uMp3Splice.h"

#include <tuple>

#include "uInfoFrame.h"

namespace {

bool IsMpeg1NoCrc(uint32_t Header)
{
    return ((Header >> 19) & 3) == 3 && ((Header >> 16) & 1) == 1;
}

bool Mono(uint32_t Header)
{
    return ((Header >> 6) & 3) == 3;
}

// Bytes of the header and side information in front of a frame's data.
size_t DataStart(uint32_t Header)
{
    return 4 + (Mono(Header) ? 17 : 32);
}

uint32_t Bits(const uint8_t* P, size_t Bit, int Count)
{
    uint32_t v = 0;
    for (int i = 0; i < Count; ++i, ++Bit)
        v = (v << 1) | ((P[Bit / 8] >> (7 - Bit % 8)) & 1u);
    return v;
}

// main_data_begin of the frame at P (MPEG-1: the first 9 bits of the side information).
size_t MainDataBegin(const uint8_t* P)
{
    return Bits(P + 4, 0, 9);
}

// No granule of any channel switches windows (all long blocks).
bool LongBlocks(const uint8_t* P)
{
    const uint32_t header = Mp3HeaderAt(P);
    const bool mono = Mono(header);
    const int channels = mono ? 1 : 2;
    // main_data_begin 9, private bits 5 (mono) or 3, scfsi 4 per channel; then per granule
    // and channel 59 bits, whose 34th is window_switching_flag.
    const size_t first = 9 + (mono ? 5 : 3) + 4 * size_t(channels);
    for (int gr = 0; gr < 2; ++gr)
        for (int ch = 0; ch < channels; ++ch)
            if (Bits(P + 4, first + size_t(gr * channels + ch) * 59 + 33, 1) != 0)
                return false;
    return true;
}

// The data byte N places before frame K's data starts (N >= 1), as an offset into Bytes;
// false when the frames before K hold fewer data bytes.
bool DataByteBefore(const std::vector<uint8_t>& Bytes, const TMp3Frames& Frames, size_t K, size_t N, size_t& At)
{
    for (size_t k = K; k-- > 0;) {
        const size_t start = Frames.Offset[k] + DataStart(Mp3HeaderAt(Bytes.data() + Frames.Offset[k]));
        const size_t len = Frames.Offset[k] + Frames.Size[k] - start;
        if (N <= len) {
            At = start + len - N;
            return true;
        }
        N -= len;
    }
    return false;
}

} // namespace

TMp3Frames ListMp3Frames(const std::vector<uint8_t>& Bytes, size_t Start)
{
    TMp3Frames out;
    for (size_t at = Start; at + 4 <= Bytes.size();) {
        const size_t size = Mp3FrameBytes(Mp3HeaderAt(Bytes.data() + at));
        if (size == 0 || at + size > Bytes.size())
            break;
        out.Offset.push_back(at);
        out.Size.push_back(size);
        at += size;
    }
    return out;
}

bool CanJoinAt(const std::vector<uint8_t>& A, const TMp3Frames& FramesA, size_t KA, const std::vector<uint8_t>& B,
               const TMp3Frames& FramesB, size_t KB)
{
    if (KA < 2 || KB < 2 || KA >= FramesA.Offset.size() || KB >= FramesB.Offset.size())
        return false;
    for (const auto& [bytes, frames, k] : {std::tuple{&A, &FramesA, KA}, std::tuple{&B, &FramesB, KB}})
        for (const size_t f : {k - 1, k}) {
            const uint8_t* p = bytes->data() + frames->Offset[f];
            if (!IsMpeg1NoCrc(Mp3HeaderAt(p)) || !LongBlocks(p))
                return false;
        }
    const size_t need = MainDataBegin(B.data() + FramesB.Offset[KB]);
    const size_t room = MainDataBegin(A.data() + FramesA.Offset[KA]);
    size_t at = 0;
    return need <= room && (need == 0 || (DataByteBefore(B, FramesB, KB, need, at) &&
                                          DataByteBefore(A, FramesA, KA, need, at)));
}

void JoinReservoir(std::vector<uint8_t>& A, const TMp3Frames& FramesA, size_t KA, const std::vector<uint8_t>& B,
                   const TMp3Frames& FramesB, size_t KB)
{
    const size_t need = MainDataBegin(B.data() + FramesB.Offset[KB]);
    for (size_t n = need; n >= 1; --n) {
        size_t from = 0, to = 0;
        if (DataByteBefore(B, FramesB, KB, n, from) && DataByteBefore(A, FramesA, KA, n, to))
            A[to] = B[from];
    }
}
