// Info frame of a CBR MP3 file.
#include "uInfoFrame.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int Mpeg1Kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int Mpeg2Kbps[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr uint32_t Mpeg1Rates[3] = {44100, 48000, 32000};
constexpr size_t XingSize = 120;  // "Info", flags, frames, bytes, 100-byte seek table, quality
constexpr size_t LameSize = 36;   // LAME extension, ending in the CRC of the frame

size_t SideInfoSize(bool Mpeg1, bool Mono)
{
    return Mpeg1 ? (Mono ? 17 : 32) : (Mono ? 9 : 17);
}

size_t FrameSize(bool Mpeg1, int Kbps, uint32_t Rate)
{
    return static_cast<size_t>((Mpeg1 ? 144000 : 72000) * Kbps) / Rate;
}

// What a layer III header says about its stream; false when it is none.
struct THeaderInfo {
    bool Mpeg1 = false;
    bool Mono = false;
    bool Crc = false;
    uint32_t Rate = 0;
    int Kbps = 0;
};

bool ParseHeader(uint32_t Header, THeaderInfo& H)
{
    if ((Header >> 21) != 0x7FF || ((Header >> 17) & 3) != 1)
        return false;
    const uint32_t Version = (Header >> 19) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const uint32_t RateIndex = (Header >> 10) & 3;
    if (Version == 1 || RateIndex == 3)
        return false;
    H.Mpeg1 = Version == 3;
    H.Rate = Mpeg1Rates[RateIndex] >> (H.Mpeg1 ? 0 : (Version == 2 ? 1 : 2));
    H.Mono = ((Header >> 6) & 3) == 3;
    H.Crc = ((Header >> 16) & 1) == 0;
    // The table is chosen first: GCC 12's undefined-behaviour checks, on a conditional that is
    // indexed directly, compute the shifted index in one arm only and read garbage in the other.
    const int* Kbps = H.Mpeg1 ? Mpeg1Kbps : Mpeg2Kbps;
    H.Kbps = Kbps[(Header >> 12) & 15];
    return true;
}

// Where the Xing/Info fields start inside a frame of this header.
size_t XingOffset(const THeaderInfo& H)
{
    return 4 + (H.Crc ? 2 : 0) + SideInfoSize(H.Mpeg1, H.Mono);
}

uint32_t GetBE(const uint8_t* P, int Bytes)
{
    uint32_t V = 0;
    for (int i = 0; i < Bytes; ++i)
        V = (V << 8) | P[i];
    return V;
}

void PutBE(uint8_t* P, uint32_t V, int Bytes)
{
    for (int i = Bytes - 1; i >= 0; --i) {
        P[i] = static_cast<uint8_t>(V & 0xFF);
        V >>= 8;
    }
}

// CRC-16 as LAME computes it for its tag (polynomial 0x8005, reflected).
uint16_t Crc16(const uint8_t* P, size_t N)
{
    uint16_t Crc = 0;
    for (size_t i = 0; i < N; ++i) {
        Crc ^= P[i];
        for (int b = 0; b < 8; ++b)
            Crc = (Crc & 1) ? static_cast<uint16_t>((Crc >> 1) ^ 0xA001) : static_cast<uint16_t>(Crc >> 1);
    }
    return Crc;
}

}  // namespace

bool LameInfoFits(int Kbps, uint32_t SampleRate, bool Mono)
{
    const bool Mpeg1 = SampleRate >= 32000;
    return FrameSize(Mpeg1, Kbps, SampleRate) >= 4 + SideInfoSize(Mpeg1, Mono) + XingSize + LameSize;
}

namespace {

// The Info frame in Size bytes behind Header (taken as it is but for the CRC, left out).
std::vector<uint8_t> FillInfoFrame(uint32_t Header, size_t Size, const THeaderInfo& H, const TInfoFields& F)
{
    std::vector<uint8_t> Frame(Size, 0);
    PutBE(Frame.data(), Header | 0x00010000u, 4);

    uint8_t* P = Frame.data() + 4 + SideInfoSize(H.Mpeg1, H.Mono);
    std::memcpy(P, "Info", 4);
    PutBE(P + 4, 0x0F, 4);  // frames, bytes, seek table and quality present
    PutBE(P + 8, F.Frames, 4);
    PutBE(P + 12, F.Bytes, 4);
    for (int i = 0; i < 100; ++i)  // constant bit rate: position grows linearly with time
        P[16 + i] = static_cast<uint8_t>(i * 256 / 100);
    PutBE(P + 116, 100 - 10 * std::min<uint32_t>(F.Quality, 9), 4);

    uint8_t* L = P + XingSize;
    std::string Encoder = F.Encoder;
    Encoder.resize(9, ' ');
    std::memcpy(L, Encoder.data(), 9);
    L[9] = 0x01;  // tag revision 0, method 1: constant bit rate
    L[10] = static_cast<uint8_t>(std::min<uint32_t>(F.LowpassHz / 100, 255));
    // L[11..18]: no peak or replay gain; L[19]: no encoding flags.
    L[20] = static_cast<uint8_t>(std::min<uint32_t>(F.Kbps, 255));
    L[21] = static_cast<uint8_t>(F.EncoderDelay >> 4);
    L[22] = static_cast<uint8_t>(((F.EncoderDelay & 0x0F) << 4) | ((F.Padding >> 8) & 0x0F));
    L[23] = static_cast<uint8_t>(F.Padding & 0xFF);
    // L[24] misc, L[25] gain, L[26..27] preset: none.
    PutBE(L + 28, F.Bytes, 4);  // music length
    // L[32..33]: music CRC left 0 (unknown when the frame is written).
    const size_t CrcAt = static_cast<size_t>(L + 34 - Frame.data());
    PutBE(L + 34, Crc16(Frame.data(), CrcAt), 2);
    return Frame;
}

size_t InfoNeeds(const THeaderInfo& H)
{
    return 4 + SideInfoSize(H.Mpeg1, H.Mono) + XingSize + LameSize;
}

}  // namespace

std::vector<uint8_t> BuildInfoFrame(uint32_t FirstHeader, const TInfoFields& F)
{
    THeaderInfo H;
    if (!ParseHeader(FirstHeader, H))
        return {};
    const size_t Need = InfoNeeds(H);
    const int* Table = H.Mpeg1 ? Mpeg1Kbps : Mpeg2Kbps;
    int Index = 1;
    while (Index < 15 && FrameSize(H.Mpeg1, Table[Index], H.Rate) < Need)
        ++Index;
    if (Index == 15)
        return {};
    // Header: the stream's own, with this bit rate, no padding.
    const uint32_t Header = (FirstHeader & ~0x0000F200u) | (static_cast<uint32_t>(Index) << 12);
    return FillInfoFrame(Header, FrameSize(H.Mpeg1, Table[Index], H.Rate), H, F);
}

std::vector<uint8_t> BuildInfoFrameAs(uint32_t Header, const TInfoFields& F)
{
    THeaderInfo H;
    const size_t Size = Mp3FrameBytes(Header);
    if (Size == 0 || !ParseHeader(Header, H) || Size < InfoNeeds(H))
        return {};
    return FillInfoFrame(Header, Size, H, F);
}

uint32_t Mp3HeaderAt(const uint8_t* P)
{
    return GetBE(P, 4);
}

size_t Mp3FrameBytes(uint32_t Header)
{
    THeaderInfo H;
    if (!ParseHeader(Header, H) || H.Kbps == 0)
        return 0;
    return FrameSize(H.Mpeg1, H.Kbps, H.Rate) + ((Header >> 9) & 1);
}

uint32_t Mp3FrameKbps(uint32_t Header)
{
    THeaderInfo H;
    return ParseHeader(Header, H) ? static_cast<uint32_t>(H.Kbps) : 0;
}

uint32_t Mp3SamplesPerFrame(uint32_t Header)
{
    THeaderInfo H;
    if (!ParseHeader(Header, H))
        return 0;
    return H.Mpeg1 ? 1152 : 576;
}

int64_t InfoFrameSamplesOf(uint32_t Header, const TInfoFields& Fields)
{
    const int64_t samples =
        int64_t{Fields.Frames} * Mp3SamplesPerFrame(Header) - Fields.EncoderDelay - Fields.Padding;
    return std::max<int64_t>(samples, 0);
}

bool Mp3SameStream(uint32_t A, uint32_t B)
{
    // Sync, version, layer, sample rate and mono or not; bit rate, padding, CRC, stereo
    // mode and the flags may differ from frame to frame.
    constexpr uint32_t Mask = 0xFFFE0C00u;
    THeaderInfo HA, HB;
    return ParseHeader(A, HA) && ParseHeader(B, HB) && (A & Mask) == (B & Mask) && HA.Mono == HB.Mono;
}

bool ReadInfoFrame(const uint8_t* Frame, size_t Len, TInfoFields& F)
{
    THeaderInfo H;
    if (Len < 4 || !ParseHeader(Mp3HeaderAt(Frame), H))
        return false;
    size_t At = XingOffset(H);
    if (At + 8 > Len || (std::memcmp(Frame + At, "Info", 4) != 0 && std::memcmp(Frame + At, "Xing", 4) != 0))
        return false;
    const uint32_t Flags = GetBE(Frame + At + 4, 4);
    At += 8;
    const size_t Need = At + ((Flags & 1) ? 4 : 0) + ((Flags & 2) ? 4 : 0) + ((Flags & 4) ? 100 : 0) + ((Flags & 8) ? 4 : 0);
    if (Need > Len)
        return false;
    if (Flags & 1) {
        F.Frames = GetBE(Frame + At, 4);
        At += 4;
    }
    if (Flags & 2) {
        F.Bytes = GetBE(Frame + At, 4);
        At += 4;
    }
    if (Flags & 4)
        At += 100;
    if (Flags & 8) {
        F.Quality = (100 - std::min<uint32_t>(GetBE(Frame + At, 4), 100)) / 10;
        At += 4;
    }
    // The LAME extension: an encoder name of printable characters, then the fields.
    if (At + LameSize > Len)
        return true;
    const uint8_t* L = Frame + At;
    for (int i = 0; i < 4; ++i)
        if (L[i] < 0x20 || L[i] > 0x7E)
            return true;
    std::string Encoder(reinterpret_cast<const char*>(L), 9);
    while (!Encoder.empty() && (Encoder.back() == ' ' || Encoder.back() == '\0'))
        Encoder.pop_back();
    F.Encoder = Encoder;
    F.LowpassHz = uint32_t{L[10]} * 100;
    F.Kbps = L[20];
    F.EncoderDelay = (uint32_t{L[21]} << 4) | (L[22] >> 4);
    F.Padding = ((uint32_t{L[22]} & 0x0F) << 8) | L[23];
    return true;
}

bool IsInfoPlaceholder(const uint8_t* Frame, size_t Len)
{
    THeaderInfo H;
    if (Len < 4 || Len != Mp3FrameBytes(Mp3HeaderAt(Frame)) || !ParseHeader(Mp3HeaderAt(Frame), H))
        return false;
    TInfoFields F;
    F.Frames = 1;
    if (ReadInfoFrame(Frame, Len, F))
        return F.Frames == 0;
    // LAME's: nothing but zeros behind the header (and its CRC).
    return std::all_of(Frame + 4 + (H.Crc ? 2 : 0), Frame + Len, [](uint8_t B) { return B == 0; });
}
