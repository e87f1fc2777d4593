// The MP3 encoder's option text, command-line style ("--cbr -b 128"). Only what the encoder
// really applies is accepted; anything else is refused rather than ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TMp3Options {
    int Kbps = 128;
    int Quality = 3;   // LAME's algorithm quality, 0 best .. 9 fastest
    char Mode = 'j';   // 's' stereo, 'j' joint stereo, 'm' mono
};

// Parses Text for a stream of SampleRate Hz; false with Why (English, for the log) when an
// option is unknown, lacks its value, or the bit rate does not exist at that rate.
bool ParseMp3Options(std::string_view Text, uint32_t SampleRate, TMp3Options& Options, std::string& Why);
// True when MP3 allows Kbps at SampleRate (MPEG-1, 2 or 2.5 by rate).
bool IsMp3Bitrate(int Kbps, uint32_t SampleRate);
// True for the sample rates MP3 has.
bool IsMp3SampleRate(uint32_t SampleRate);
