// The LAME/Xing "Info" frame of a constant-bit-rate MP3 file: the first frame of the file,
// carrying no audio but the frame count, the byte count, a seek table and the encoder delay
// and padding, from which decoders trim the file to exactly the samples encoded.
//
// LAME writes this frame itself, in a frame of the stream's own bit rate, when it fits.
// At low bit rates it does not fit and LAME leaves it out; we then write it ourselves in a
// larger frame (the frame header allows each frame its own bit rate).
//
// While a file is being written its first frame is a placeholder, completed when the
// encoder stops: LAME's is a frame header followed by zeros, ours an Info frame whose frame
// count is still 0. The reading functions below let a file that never got its final Info
// frame (the writing process died) be completed from the frames it holds. No LAME here: the
// unit is plain MPEG audio knowledge, also linked by the recorder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TInfoFields {
    uint32_t Frames = 0;      // audio frames after the Info frame
    uint32_t Bytes = 0;       // whole file, Info frame included
    uint32_t EncoderDelay = 0;
    uint32_t Padding = 0;
    uint32_t LowpassHz = 0;
    uint32_t Kbps = 0;        // the stream's bit rate
    uint32_t Quality = 0;     // LAME's algorithm quality 0..9
    std::string Encoder = "LAME";  // up to 9 characters, e.g. "LAME3.100"
};

// The decoder's own delay (samples) that gapless decoders add to the encoder delay.
inline constexpr uint32_t Mp3DecoderDelay = 529;

// True when LAME can put its own Info frame into a frame of Kbps at SampleRate.
bool LameInfoFits(int Kbps, uint32_t SampleRate, bool Mono);
// The Info frame for a stream whose first audio frame header is FirstHeader (big-endian
// value of its 4 bytes): same version, rate and mode, the smallest bit rate the frame fits.
// Empty when FirstHeader is no MPEG audio layer III header.
std::vector<uint8_t> BuildInfoFrame(uint32_t FirstHeader, const TInfoFields& Fields);
// The Info frame in a frame of exactly Header's size (its bit rate and padding bit), so that
// it can replace a frame in place. Empty when Header is no layer III header or too small.
std::vector<uint8_t> BuildInfoFrameAs(uint32_t Header, const TInfoFields& Fields);

// Big-endian value of the 4 bytes at P.
uint32_t Mp3HeaderAt(const uint8_t* P);
// Bytes of the layer III frame Header starts (padding included); 0 when Header is none.
size_t Mp3FrameBytes(uint32_t Header);
// Bit rate of the frame Header starts, in kbit/s; 0 when Header is none (or free format).
uint32_t Mp3FrameKbps(uint32_t Header);
// Samples per channel in one frame of Header's stream (1152 for MPEG-1, 576 for MPEG-2 and
// 2.5); 0 when Header is none.
uint32_t Mp3SamplesPerFrame(uint32_t Header);
// The samples a gapless decoder gives for Fields in a stream of Header: the frames' samples
// less encoder delay and padding, never below 0.
int64_t InfoFrameSamplesOf(uint32_t Header, const TInfoFields& Fields);
// True when A and B belong to one stream: same version, layer, sample rate and mode.
bool Mp3SameStream(uint32_t A, uint32_t B);
// Reads an Info/Xing frame (Len bytes, the whole frame): true when it is one; the fields it
// carries are filled in (the LAME extension's when present), the others left as they are.
bool ReadInfoFrame(const uint8_t* Frame, size_t Len, TInfoFields& Fields);
// True for the placeholder first frame of a file still being written (see above).
bool IsInfoPlaceholder(const uint8_t* Frame, size_t Len);
