// The LAME/Xing "Info" frame of a constant-bit-rate MP3 file: the first frame of the file,
// carrying no audio but the frame count, the byte count, a seek table and the encoder delay
// and padding, from which decoders trim the file to exactly the samples encoded.
//
// LAME writes this frame itself, in a frame of the stream's own bit rate, when it fits.
// At low bit rates it does not fit and LAME leaves it out; we then write it ourselves in a
// larger frame (the frame header allows each frame its own bit rate).
#pragma once

#include <cstdint>
#include <vector>

struct TInfoFields {
    uint32_t Frames = 0;      // audio frames after the Info frame
    uint32_t Bytes = 0;       // whole file, Info frame included
    uint32_t EncoderDelay = 0;
    uint32_t Padding = 0;
    uint32_t LowpassHz = 0;
    uint32_t Kbps = 0;        // the stream's bit rate
    uint32_t Quality = 0;     // LAME's algorithm quality 0..9
};

// True when LAME can put its own Info frame into a frame of Kbps at SampleRate.
bool LameInfoFits(int Kbps, uint32_t SampleRate, bool Mono);
// The Info frame for a stream whose first audio frame header is FirstHeader (big-endian
// value of its 4 bytes): same version, rate and mode, the smallest bit rate the frame fits.
// Empty when FirstHeader is no MPEG audio layer III header.
std::vector<uint8_t> BuildInfoFrame(uint32_t FirstHeader, const TInfoFields& Fields);
