// The extraction of a time range against segments the recorder module recorded: each clip
// decoded is checked to the frame in length and, by the phase of the test signal, in what
// every piece holds; holes are silence and reported; nothing is written for a range without
// recording.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "uClipExtractor.h"
#include "uClipFixture.h"
#include "uInfoFrame.h"
#include "uMp3Decode.h"
#include "uPhaseSignal.h"
#include "uTestFiles.h"
#include "uZORStrings.h"

namespace {

constexpr int64_t kWindow = 16384;

// One piece of a clip as the test expects it: audio from source frame Source, or silence.
struct TPiece {
    bool Audio;
    double SourceSeconds;  // the source time of the piece's first frame (audio)
    double Seconds;        // its length
};

struct THole {
    const char* From;
    const char* To;
};

struct TClipCase {
    const char* What;
    std::vector<std::pair<int, std::string>> Files;
    const char* From;
    const char* To;
    std::vector<TPiece> Pieces;
    std::vector<THole> Holes;
    int SegmentsUsed;
};

int64_t Frames(double Seconds)
{
    return int64_t(Seconds * kRate + 0.5);
}

// The recorded names: A, then B and C opened within the same second (the stop and the new
// start), then D and E.
const std::vector<std::pair<int, std::string>> kAll = {{SegA, "2025-03-07_14-00-00.mp3"},
                                                       {SegB, "2025-03-07_14-01-00.mp3"},
                                                       {SegC, "2025-03-07_14-01-00_01.mp3"},
                                                       {SegD, "2025-03-07_14-02-00.mp3"},
                                                       {SegE, "2025-03-07_14-03-00.mp3"}};

std::vector<std::pair<int, std::string>> Without(int Segment)
{
    std::vector<std::pair<int, std::string>> out;
    for (const auto& f : kAll)
        if (f.first != Segment)
            out.push_back(f);
    return out;
}

TLocalDateTime Time(const char* Text)
{
    return ParseClipTime(Text).value();
}

class ClipExtraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Names are read in the environment's zone; these tests take UTC, free of daylight saving.
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        ASSERT_EQ(RecordedSegments().Error, "");
    }

    TClipRequest Request(const std::string& Folder, const char* From, const char* To)
    {
        TClipRequest r;
        r.Folder = Folder;
        r.From = Time(From);
        r.To = Time(To);
        r.OutputPath = Tmp.Sub("clip.mp3");
        r.LibraryFolder = std::string(ZOR_TEST_APPDIR) + "/Bibliotecas";
        return r;
    }

    // Decodes the clip and checks every piece: its length, the source frame at its start, in
    // its middle and at its end, silence inside a hole.
    void ExpectClip(const std::string& Path, const std::vector<TPiece>& Pieces)
    {
        std::vector<int16_t> pcm;
        std::string error;
        ASSERT_TRUE(DecodeMp3(Path, pcm, error)) << error;
        int64_t total = 0;
        for (const TPiece& p : Pieces)
            total += Frames(p.Seconds);
        ASSERT_EQ(int64_t(pcm.size() / 2), total) << "decoded length";
        int64_t at = 0;
        for (const TPiece& p : Pieces) {
            const int64_t n = Frames(p.Seconds);
            if (p.Audio) {
                const int64_t source = Frames(p.SourceSeconds);
                for (const int64_t offset : {int64_t(0), (n - kWindow) / 2, n - kWindow})
                    EXPECT_EQ(CheckPhase(pcm, at + offset, kWindow, source + offset), "");
                // The codec's error is even along the piece: a join of two encoders' frames
                // that the decoder could not overlap cleanly would stand out.
                double worst = 0, median = 0;
                ResidualBlocks(pcm, at, n, source, 1152, worst, median);
                EXPECT_LT(worst, 1.5 * median) << "audio piece at clip frame " << at;
            } else {
                // The codec's ringing stays within a frame of the audio around the hole.
                EXPECT_LT(MaxAbs(pcm, at + 2304, at + n - 2304), 64) << "hole at clip frame " << at;
            }
            at += n;
        }
    }

    TZORScratchFolder Tmp;
};

TEST_F(ClipExtraction, ClipsHoldExactlyTheSamplesOfTheirRange)
{
    const TClipCase cases[] = {
        {"inside one segment", kAll, "2025-03-07 14:00:10", "2025-03-07 14:00:40", {{true, 10, 30}}, {}, 1},
        {"across three segments", kAll, "2025-03-07 14:01:10", "2025-03-07 14:03:20", {{true, 70.5, 130}}, {}, 3},
        {"ending exactly on a boundary", kAll, "2025-03-07 14:02:30", "2025-03-07 14:03:00", {{true, 150.5, 30}}, {}, 1},
        {"across a collision-suffixed name", kAll, "2025-03-07 14:00:30", "2025-03-07 14:02:30",
         {{true, 30, 120.5}}, {}, 4},
        {"across a hole (a missing file)", Without(SegD), "2025-03-07 14:01:30", "2025-03-07 14:03:30",
         {{true, 90.5, 30}, {false, 0, 60}, {true, 180.5, 30}},
         {{"2025-03-07 14:02:00", "2025-03-07 14:03:00"}}, 2},
        {"starting before the first recording", kAll, "2025-03-07 13:59:50", "2025-03-07 14:00:10",
         {{false, 0, 10}, {true, 0, 10}}, {{"2025-03-07 13:59:50", "2025-03-07 14:00:00"}}, 1},
        {"running past the last recording", kAll, "2025-03-07 14:03:40", "2025-03-07 14:04:20",
         {{true, 220.5, 20}, {false, 0, 20}}, {{"2025-03-07 14:04:00", "2025-03-07 14:04:20"}}, 1},
    };
    int n = 0;
    for (const TClipCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string folder = Tmp.Sub(StrFormat("case%d", n++));
        std::string error;
        ASSERT_TRUE(LinkSegments(folder, c.Files, error)) << error;
        for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads == 1 ? "one encoder" : "up to four encoders at once");
        TClipRequest request = Request(folder, c.From, c.To);
        request.EncoderThreads = threads;
        TClipProgress progress;
        const TClipResult result = ExtractClip(request, &progress);
        ASSERT_EQ(int(result.Outcome), int(TClipOutcome::Done)) << result.ErrorText;
        // Clips of a minute or more are encoded in pieces of at least 30 s.
        EXPECT_EQ(result.Pieces, threads == 1 ? 1 : int(std::clamp<int64_t>(result.Frames / (30 * kRate), 1, 4)));
        EXPECT_EQ(result.SegmentsUsed, c.SegmentsUsed);
        EXPECT_EQ(result.Rate, 44100u);
        EXPECT_EQ(result.Kbps, 128);
        EXPECT_EQ(progress.Done.load(), progress.Total.load());
        ASSERT_EQ(result.Holes.size(), c.Holes.size());
        for (size_t h = 0; h < c.Holes.size(); ++h) {
            EXPECT_EQ(FormatClipTime(result.Holes[h].From), c.Holes[h].From);
            EXPECT_EQ(FormatClipTime(result.Holes[h].To), c.Holes[h].To);
        }
        ExpectClip(request.OutputPath, c.Pieces);
        // The summary lists each hole with its times.
        std::string summary;
        for (const std::string& line : FormatClipSummary(request, result))
            summary += line + "\n";
        for (const THole& h : c.Holes)
            EXPECT_NE(summary.find(StrFormat("de %s a %s", h.From, h.To)), std::string::npos) << summary;
        std::filesystem::remove(request.OutputPath);
        }
    }
}

TEST_F(ClipExtraction, ARangeWithoutRecordingIsRefusedAndWritesNothing)
{
    const std::string folder = Tmp.Sub("rec");
    std::string error;
    ASSERT_TRUE(LinkSegments(folder, kAll, error)) << error;
    for (const auto& [from, to] : {std::pair{"2025-03-07 13:00:00", "2025-03-07 13:30:00"},
                                   std::pair{"2025-03-07 13:59:00", "2025-03-07 14:00:00"},
                                   std::pair{"2025-03-08 09:00:00", "2025-03-08 10:00:00"}}) {
        SCOPED_TRACE(from);
        const TClipRequest request = Request(folder, from, to);
        const TClipResult result = ExtractClip(request);
        EXPECT_EQ(int(result.Outcome), int(TClipOutcome::NoRecording));
        EXPECT_NE(result.ErrorText.find("Não há gravação de"), std::string::npos) << result.ErrorText;
        EXPECT_FALSE(std::filesystem::exists(request.OutputPath));
    }
    // An empty or unreadable folder is said as such.
    const TClipResult missing = ExtractClip(Request(Tmp.Sub("nada"), "2025-03-07 14:00:00", "2025-03-07 14:01:00"));
    EXPECT_EQ(int(missing.Outcome), int(TClipOutcome::Failed));
    EXPECT_NE(missing.ErrorText.find("Não foi possível ler a pasta"), std::string::npos) << missing.ErrorText;
}

TEST_F(ClipExtraction, CancelledOrFailedRunsLeaveTheOutputAsItWas)
{
    const std::string folder = Tmp.Sub("rec");
    std::string error;
    ASSERT_TRUE(LinkSegments(folder, kAll, error)) << error;
    TClipRequest request = Request(folder, "2025-03-07 14:00:00", "2025-03-07 14:04:00");
    std::ofstream(request.OutputPath) << "anterior";
    const std::atomic<bool> cancel{true};
    const TClipResult cancelled = ExtractClip(request, nullptr, &cancel);
    EXPECT_EQ(int(cancelled.Outcome), int(TClipOutcome::Cancelled));
    EXPECT_EQ(ReadFileBytes(request.OutputPath), "anterior");
    // A library folder without the encoder: a clear failure, no half file beside the output.
    request.LibraryFolder = Tmp.Sub("sem-bibliotecas");
    const TClipResult failed = ExtractClip(request);
    EXPECT_EQ(int(failed.Outcome), int(TClipOutcome::Failed));
    EXPECT_NE(failed.ErrorText.find("codificador MP3"), std::string::npos) << failed.ErrorText;
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Tmp.Path()))
        ++entries;
    EXPECT_EQ(entries, 2u);  // the folder of segments and the untouched output
    // An output named like a recording in the recorder's own folder would become one.
    request = Request(folder, "2025-03-07 14:00:00", "2025-03-07 14:01:00");
    request.OutputPath = folder + "/2025-03-07_15-00-00.mp3";
    const TClipResult refused = ExtractClip(request);
    EXPECT_EQ(int(refused.Outcome), int(TClipOutcome::Failed));
    EXPECT_FALSE(std::filesystem::exists(request.OutputPath));
}

// The segment being written while the clip is asked for: its first frame is still the
// encoder's placeholder (no delay, no length) and its last frame may be torn. It counts from
// the frames it holds, its first sample in place.
TEST_F(ClipExtraction, ASegmentStillBeingWrittenCountsFromItsWholeFrames)
{
    const std::string folder = Tmp.Sub("rec");
    std::string error;
    ASSERT_TRUE(LinkSegments(folder, {{SegD, "2025-03-07_14-02-00.mp3"}}, error)) << error;
    // E as the writer leaves it half-way: the Info frame zeroed behind its header, 1000 audio
    // frames (about 26 s), and half of the next one.
    std::string bytes = ReadFileBytes(RecordedSegments().Paths[SegE]);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t info = Mp3FrameBytes(Mp3HeaderAt(p));
    size_t end = info;
    for (int k = 0; k < 1000; ++k)
        end += Mp3FrameBytes(Mp3HeaderAt(p + end));
    const size_t torn = end + Mp3FrameBytes(Mp3HeaderAt(p + end)) / 2;
    std::fill(bytes.begin() + 4, bytes.begin() + long(info), '\0');
    bytes.resize(torn);
    std::ofstream(folder + "/2025-03-07_14-03-00.mp3", std::ios::binary) << bytes;

    const TClipRequest request = Request(folder, "2025-03-07 14:02:50", "2025-03-07 14:03:20");
    const TClipResult result = ExtractClip(request);
    ASSERT_EQ(int(result.Outcome), int(TClipOutcome::Done)) << result.ErrorText;
    EXPECT_TRUE(result.Holes.empty());
    // D's last 10 s, then the growing segment's first 20 s, without a seam.
    ExpectClip(request.OutputPath, {{true, 170.5, 30}});
    // Past its last whole frame (1000 x 1152 less the encoder's delay) there is nothing yet.
    const TClipResult beyond = ExtractClip(Request(folder, "2025-03-07 14:03:20", "2025-03-07 14:03:40"));
    ASSERT_EQ(int(beyond.Outcome), int(TClipOutcome::Done)) << beyond.ErrorText;
    ASSERT_EQ(beyond.Holes.size(), 1u);
    EXPECT_EQ(beyond.Frames, 20 * kRate);
    const int64_t held = 1000 * 1152 - 576 - 529;
    EXPECT_EQ(FormatClipTime(beyond.Holes[0].From), "2025-03-07 14:03:26");  // 14:03:00 + held frames
    EXPECT_NEAR(beyond.Holes[0].Seconds, 20.0 - double(held - 20 * kRate) / kRate, 1e-9);
}

// The hour the clocks repeat when daylight saving time ends: names there name two instants,
// and the segments are put in the order they were recorded.
TEST_F(ClipExtraction, TheRepeatedHourIsResolvedByTheOrderOfRecording)
{
    // Central European time: on 2025-10-26 at 03:00 summer time the clocks go back to 02:00.
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    const std::string folder = Tmp.Sub("rec");
    std::string error;
    // 02:00 and 02:59 in summer time (00:00 and 00:59 UTC), then 02:00 (the suffix: the name
    // was taken) and 02:01 in winter time (01:00 and 01:01 UTC); C, D, E run on without a gap.
    const std::vector<std::pair<int, std::string>> files = {{SegA, "2025-10-26_02-00-00.mp3"},
                                                            {SegC, "2025-10-26_02-59-00.mp3"},
                                                            {SegD, "2025-10-26_02-00-00_01.mp3"},
                                                            {SegE, "2025-10-26_02-01-00.mp3"}};
    ASSERT_TRUE(LinkSegments(folder, files, error, true)) << error;
    // Each file was last written at its end.
    const std::time_t base = 1761436800;  // 2025-10-26 00:00:00 UTC
    const std::pair<const char*, std::time_t> ends[] = {{"2025-10-26_02-00-00.mp3", base + 60},
                                                        {"2025-10-26_02-59-00.mp3", base + 3600},
                                                        {"2025-10-26_02-00-00_01.mp3", base + 3660},
                                                        {"2025-10-26_02-01-00.mp3", base + 3720}};
    for (const auto& [name, end] : ends) {
        const struct timespec times[2] = {{end, 0}, {end, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0), 0);
    }
    // From 02:59:30 summer time to 02:01:30 winter time (the end's first occurrence lies
    // before the start).
    const TClipRequest request = Request(folder, "2025-10-26 02:59:30", "2025-10-26 02:01:30");
    const TClipResult result = ExtractClip(request);
    ASSERT_EQ(int(result.Outcome), int(TClipOutcome::Done)) << result.ErrorText;
    EXPECT_TRUE(result.Holes.empty());
    EXPECT_EQ(result.SegmentsUsed, 3);
    ExpectClip(request.OutputPath, {{true, 90.5, 120}});
    std::string summary;
    for (const std::string& line : FormatClipSummary(request, result))
        summary += line + "\n";
    EXPECT_NE(summary.find("Horário de verão"), std::string::npos) << summary;
    EXPECT_NE(summary.find("foi tomada a segunda vez"), std::string::npos) << summary;
}

} // namespace
