// One recorded segment read back as PCM with libmpg123, sample-exact: the decoded length is
// the file's audio frames less the encoder delay (with the decoder's own) and the padding its
// Info frame gives, as a gapless player plays it. The trimming is done here, not by
// libmpg123's gapless mode, so that a file still being written (its first frame a
// placeholder) or one cut short (fewer frames than its Info frame says) keeps its audio
// where it belongs: such a file is counted from the frames it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct TMp3SegmentInfo {
    uint32_t Rate = 0;
    int Channels = 0;
    uint32_t Kbps = 0;       // bit rate of its first audio frame
    int64_t Frames = 0;      // decoded length in sample frames
    bool InProgress = false; // no final Info frame yet: being written (or its writer died)
};

class TMp3SegmentReader {
public:
    TMp3SegmentReader();
    ~TMp3SegmentReader();
    TMp3SegmentReader(const TMp3SegmentReader&) = delete;
    TMp3SegmentReader& operator=(const TMp3SegmentReader&) = delete;

    // Opens Path and measures it; false with a Portuguese Error.
    bool Open(const std::string& Path, std::string& Error);
    const TMp3SegmentInfo& Info() const { return FInfo; }
    // The next Read starts at frame Frame (0 .. Info().Frames).
    bool Seek(int64_t Frame, std::string& Error);
    // Up to MaxFrames frames of interleaved signed 16-bit PCM; 0 at the end of the segment,
    // -1 with Error on a decoding error.
    int64_t Read(int16_t* Pcm, int64_t MaxFrames, std::string& Error);
    void Close();

private:
    struct TState;
    std::unique_ptr<TState> F;
    TMp3SegmentInfo FInfo;
};
