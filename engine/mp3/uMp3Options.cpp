// Option text of the MP3 encoder.
#include "uMp3Options.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <vector>

namespace {

// The views point into Text, so they are valid only as long as its characters are. There is no
// quoting: a blank always ends a token.
std::vector<std::string_view> SplitBlanks(std::string_view Text)
{
    std::vector<std::string_view> Out;
    size_t i = 0;
    while (i < Text.size()) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // count as blanks.
        while (i < Text.size() && static_cast<unsigned char>(Text[i]) <= ' ')
            ++i;
        size_t j = i;
        while (j < Text.size() && static_cast<unsigned char>(Text[j]) > ' ')
            ++j;
        // Trailing blanks leave i and j both at the end, and no empty token is added for them.
        if (j > i)
            Out.push_back(Text.substr(i, j - i));
        i = j;
    }
    return Out;
}

// The number must fill the whole text: "128" passes, while "128k", "+128" and an empty text fail.
bool ToInt(std::string_view Text, int& Value)
{
    const char* End = Text.data() + Text.size();
    auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
    return Ec == std::errc() && Ptr == End;
}

bool Contains(std::initializer_list<int> List, int Value)
{
    return std::find(List.begin(), List.end(), Value) != List.end();
}

}  // namespace

bool IsMp3SampleRate(uint32_t SampleRate)
{
    return Contains({8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}, static_cast<int>(SampleRate));
}

// The rate only selects the table and is not itself checked here. For example, 144 passes at 24000
// Hz but not at 44100 Hz.
bool IsMp3Bitrate(int Kbps, uint32_t SampleRate)
{
    if (SampleRate >= 32000)  // MPEG-1
        return Contains({32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}, Kbps);
    if (SampleRate >= 16000)  // MPEG-2
        return Contains({8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}, Kbps);
    return Contains({8, 16, 24, 32, 40, 48, 56, 64}, Kbps);  // MPEG-2.5
}

bool ParseMp3Options(std::string_view Text, uint32_t SampleRate, TMp3Options& Options, std::string& Why)
{
    // Starts from the defaults; after a failure Options keeps whatever was parsed before the bad
    // token.
    Options = TMp3Options{};
    const auto Tokens = SplitBlanks(Text);
    for (size_t i = 0; i < Tokens.size(); ++i) {
        const std::string_view T = Tokens[i];
        const bool HasValue = i + 1 < Tokens.size();
        if (T == "--cbr") {
            continue;  // constant bit rate is the only mode
        } else if (T == "-b" || T == "-q" || T == "-m") {
            if (!HasValue) {
                Why = "option " + std::string(T) + " needs a value";
                return false;
            }
            // The next token is taken as the value whatever it looks like, so "-b --cbr" fails as
            // a bad bit rate. A repeated option overwrites the earlier one.
            const std::string_view V = Tokens[++i];
            int N = 0;
            if (T == "-b") {
                if (!ToInt(V, N) || !IsMp3Bitrate(N, SampleRate)) {
                    Why = "bit rate " + std::string(V) + " is not an MP3 bit rate at " + std::to_string(SampleRate) + " Hz";
                    return false;
                }
                Options.Kbps = N;
            } else if (T == "-q") {
                if (!ToInt(V, N) || N < 0 || N > 9) {
                    Why = "quality " + std::string(V) + " is not 0..9";
                    return false;
                }
                Options.Quality = N;
            } else {
                if (V != "s" && V != "j" && V != "m") {
                    Why = "mode " + std::string(V) + " is not s, j or m";
                    return false;
                }
                Options.Mode = V[0];
            }
        } else {
            Why = "unknown option " + std::string(T);
            return false;
        }
    }
    // Catches the default, which no -b has checked: at 8000 Hz the table ends at 64, so a text
    // without -b is refused because of the default 128.
    if (!IsMp3Bitrate(Options.Kbps, SampleRate)) {
        Why = "bit rate " + std::to_string(Options.Kbps) + " is not an MP3 bit rate at " + std::to_string(SampleRate) + " Hz";
        return false;
    }
    return true;
}
