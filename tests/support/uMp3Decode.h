// Finding and decoding what the program recorded, for the tests that check MP3 files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Decodes an MP3 file to interleaved 16-bit PCM (gapless: encoder delay and padding
// removed). False with Error on an open or decode error.
bool DecodeMp3(const std::string& Path, std::vector<int16_t>& Pcm, std::string& Error, long Rate = 44100,
               int Channels = 2);

// The *.mp3 files of Folder, full paths, sorted by name (none when it cannot be read).
std::vector<std::string> ListMp3(const std::string& Folder);
