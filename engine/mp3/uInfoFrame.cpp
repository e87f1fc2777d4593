// Info frame of a CBR MP3 file.
#include "uInfoFrame.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <lame/lame.h>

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

std::vector<uint8_t> BuildInfoFrame(uint32_t FirstHeader, const TInfoFields& F)
{
    if ((FirstHeader >> 21) != 0x7FF || ((FirstHeader >> 17) & 3) != 1)
        return {};
    const uint32_t Version = (FirstHeader >> 19) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const uint32_t RateIndex = (FirstHeader >> 10) & 3;
    if (Version == 1 || RateIndex == 3)
        return {};
    const bool Mpeg1 = Version == 3;
    const uint32_t Rate = Mpeg1Rates[RateIndex] >> (Mpeg1 ? 0 : (Version == 2 ? 1 : 2));
    const bool Mono = ((FirstHeader >> 6) & 3) == 3;
    const size_t Need = 4 + SideInfoSize(Mpeg1, Mono) + XingSize + LameSize;
    const int* Table = Mpeg1 ? Mpeg1Kbps : Mpeg2Kbps;
    int Index = 1;
    while (Index < 15 && FrameSize(Mpeg1, Table[Index], Rate) < Need)
        ++Index;
    if (Index == 15)
        return {};
    std::vector<uint8_t> Frame(FrameSize(Mpeg1, Table[Index], Rate), 0);
    // Header: the stream's own, with this bit rate, no padding, no CRC.
    uint32_t Header = (FirstHeader & ~0x0000F200u) | (static_cast<uint32_t>(Index) << 12) | 0x00010000u;
    PutBE(Frame.data(), Header, 4);

    uint8_t* P = Frame.data() + 4 + SideInfoSize(Mpeg1, Mono);
    std::memcpy(P, "Info", 4);
    PutBE(P + 4, 0x0F, 4);  // frames, bytes, seek table and quality present
    PutBE(P + 8, F.Frames, 4);
    PutBE(P + 12, F.Bytes, 4);
    for (int i = 0; i < 100; ++i)  // constant bit rate: position grows linearly with time
        P[16 + i] = static_cast<uint8_t>(i * 256 / 100);
    PutBE(P + 116, 100 - 10 * std::min<uint32_t>(F.Quality, 9), 4);

    uint8_t* L = P + XingSize;
    std::string Encoder = std::string("LAME") + get_lame_short_version();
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
