// The segment writer on its own: a stop writes out what waits in the ring, also behind a
// segment boundary (no empty file when the audio ends at the boundary), failures at start and a failed write when a segment is
// closed end the writer in state 3, PCM the stream refuses ends it before the file is closed,
// and the snapshot before start and after a graceful end.
// The writer is held inside its first event so that the ring is filled and the stop
// requested at a known point.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "RecorderHarness.h"
#include "uBassDynamic.h"
#include "uFileSizeLimit.h"
#include "uMp3Writer.h"
#include "uRecordingRepair.h"
#include "uZORErrors.h"
#include "uZORStrings.h"

namespace fs = std::filesystem;

namespace {

class Mp3Writer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        const std::u16string folder = LibraryFolder();
        ASSERT_TRUE(LoadCore(std::u16string_view(folder), Bass, error)) << error;
        ASSERT_TRUE(LoadEncoders(std::u16string_view(folder), BassEnc, error)) << error;
    }
    void TearDown() override
    {
        SetSyncFailureForTesting(0);
        Log.ReleaseGate();
        Worker.reset();
        UnloadEncoders(BassEnc);
        UnloadCore(Bass);
    }
    // RetryMs: how long a writer that cannot write waits to try again; the default is longer
    // than any test, so a failure stays until the stop.
    void Make(const std::string& Folder, int32_t Minutes, int32_t Kbps, uint16_t SampleRate,
              uint16_t Channels, uint64_t RetryMs = 600000)
    {
        const TRecorderWorkerSettings settings{.SlotIndex = 1,
                                               .OutputFolder = Folder,
                                               .SplitMinutes = Minutes,
                                               .BitrateKbps = Kbps,
                                               .SampleRate = SampleRate,
                                               .Channels = Channels,
                                               .BitsPerSample = 16,
                                               .RetryIntervalMs = RetryMs};
        Worker = std::make_unique<TRecorderWorker>(
            settings, Bass, BassEnc,
            [this](int32_t Slot, int32_t Code, int32_t Error, const std::string& Detail) {
                // The file is closed either way.
                if (Code == ZOR_REC_EVENT_FILE_CLOSED || Code == ZOR_REC_EVENT_FILE_DISCARDED) {
                    TZORRecorderSlotStatus status;
                    Worker->GetSnapshot(status);
                    StateAtClose = status.State;
                }
                const std::u16string text = Utf8ToUtf16(Detail);
                TEventLog::Callback(Slot, Code, Error, text.c_str(), &Log);
                if (Code == ZOR_REC_EVENT_FILE_CREATED && ThrowAtOpen) {
                    ThrowAtOpen = false;
                    throw std::bad_alloc();
                }
            });
    }
    // Interleaved 16-bit frames of the harness signal (stereo) or a plain tone (mono).
    void Enqueue(int64_t Frames, uint16_t Channels)
    {
        std::vector<int16_t> pcm;
        for (int64_t f = 0; f < Frames; f += 4096) {
            const int64_t n = std::min<int64_t>(4096, Frames - f);
            if (Channels == 2) {
                FillSignal(pcm, Enqueued + f, n);
            } else {
                pcm.resize(n);
                for (int64_t i = 0; i < n; ++i)
                    pcm[i] = int16_t(8000 * std::sin(0.3 * double(Enqueued + f + i)));
            }
            ASSERT_EQ(Worker->EnqueuePcm(pcm.data(), uint32_t(n * 2 * Channels)), uint32_t(n * 2 * Channels));
        }
        Enqueued += Frames;
    }
    std::vector<int32_t> Codes()
    {
        std::vector<int32_t> out;
        for (const auto& e : Log.Events())
            out.push_back(e.Code);
        return out;
    }

    TBassCoreApi Bass;
    TBassEncApi BassEnc;
    TEventLog Log;
    TZORScratchFolder Tmp;
    std::unique_ptr<TRecorderWorker> Worker;
    int32_t StateAtClose = -1;
    bool ThrowAtOpen = false;  // the notify procedure throws at the first event 1 (writer's thread)
    int64_t Enqueued = 0;
};

// The names finishing interrupted recordings may touch: the writer's own, nothing else.
TEST(RecordingNames, OnlyTheWritersOwnNames)
{
    struct Case {
        const char* Name;
        bool Ours;
    };
    for (const Case c : {Case{"2025-03-07_14-05-09.mp3", true}, Case{"2025-03-07_14-05-09_01.mp3", true},
                         Case{"2025-03-07_14-05-09_999.mp3", true}, Case{"2025-03-07_14-05-09.MP3", false},
                         Case{"2025-03-07_14-05-9.mp3", false}, Case{"2025-03-07 14-05-09.mp3", false},
                         Case{"2025-03-07_14:05:09.mp3", false}, Case{"2025-03-07_14-05-09_1.mp3", false},
                         Case{"2025-03-07_14-05-09_1000.mp3", false}, Case{"2025-03-07_14-05-09_ab.mp3", false},
                         Case{"x2025-03-07_14-05-09.mp3", false}, Case{"2025-03-07_14-05-09.mp3.tmp", false},
                         Case{"notes.mp3", false}, Case{"", false}}) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(IsRecordingFileName(c.Name), c.Ours);
    }
}

TEST_F(Mp3Writer, SnapshotBeforeStart)
{
    Make(Tmp.Sub("never"), 5, 128, 44100, 2);
    TZORRecorderSlotStatus status;
    Worker->GetSnapshot(status);
    EXPECT_EQ(status.StructSize, 1068u);
    EXPECT_EQ(status.State, ZOR_REC_STATE_STOPPED);
    EXPECT_EQ(status.TargetSeconds, 300);
    EXPECT_EQ(status.ElapsedSeconds, 0);
    EXPECT_EQ(status.CurrentFilePath[0], 0);
    Worker.reset();  // never started: nothing to wait for
    EXPECT_FALSE(fs::exists(Tmp.Sub("never")));
}

TEST_F(Mp3Writer, StopWritesOutWhatWaitsInTheRing)
{
    Make(Tmp.Sub("w"), 5, 128, 44100, 2);
    Log.ArmGate(1, ZOR_REC_EVENT_FILE_CREATED);
    Worker->Start();
    ASSERT_TRUE(Log.WaitGateReached());
    Enqueue(3 * 44100, 2);
    Worker->RequestStop();
    uint8_t more[64] = {};
    EXPECT_EQ(Worker->EnqueuePcm(more, 64), 0u);  // refused once a stop is requested
    Log.ReleaseGate();
    Worker->WaitFor();

    ASSERT_EQ(Codes(), (std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED}));
    EXPECT_EQ(StateAtClose, ZOR_REC_STATE_RECORDING); // event 2 first, then state 2
    TZORRecorderSlotStatus status;
    Worker->GetSnapshot(status);
    EXPECT_EQ(status.State, ZOR_REC_STATE_STOPPED);
    EXPECT_EQ(status.CurrentFilePath[0], 0);
    EXPECT_EQ(status.ElapsedSeconds, 3);
    EXPECT_EQ(status.LastErrorCode, ERR_OK);
    const std::string file = Log.Events()[1].Detail;
    EXPECT_GE(status.BytesWrittenCurrent, int64_t(fs::file_size(file)));
    // 3 s at 128 kbit/s, about 48 kB.
    EXPECT_NEAR(double(fs::file_size(file)), 3 * 128000 / 8, 3000);

    std::vector<int16_t> pcm;
    std::string error;
    ASSERT_TRUE(DecodeMp3(file, pcm, error)) << error;
    EXPECT_EQ(pcm.size() / 2, 3u * 44100);
    EXPECT_GT(SnrAgainstSignal(pcm, 0), 15.0);
}

// At 8000 Hz mono a one-minute segment fits in the ring, so the stop can be requested while
// the boundary and the audio behind it still wait there. Audio that ends exactly at the
// boundary opens no new file; audio behind the boundary was captured before the stop, so it
// goes into a new file rather than being dropped.
TEST_F(Mp3Writer, StopAtASegmentBoundaryKeepsEveryFrameAndOpensNoEmptyFile)
{
    for (const int64_t extra : {int64_t{0}, int64_t{8000}}) {
        SCOPED_TRACE(extra);
        Log.Reset();
        const std::string folder = Tmp.Sub("b" + std::to_string(extra));
        Make(folder, 1, 32, 8000, 1);
        Log.ArmGate(1, ZOR_REC_EVENT_FILE_CREATED);
        Worker->Start();
        ASSERT_TRUE(Log.WaitGateReached());
        Enqueued = 0;
        Enqueue(60 * 8000 + extra, 1);
        Worker->RequestStop();
        Log.ReleaseGate();
        Worker->WaitFor();

        const std::vector<int32_t> codes =
            extra == 0 ? std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED}
                       : std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED,
                                              ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED};
        ASSERT_EQ(Codes(), codes);
        ASSERT_EQ(ListMp3(folder).size(), codes.size() / 2);
        std::string error;
        EXPECT_EQ(DecodedFrames(Log.Events()[1].Detail, error, 8000, 1), 480000) << error;
        if (extra > 0) {
            EXPECT_EQ(DecodedFrames(Log.Events()[3].Detail, error, 8000, 1), extra) << error;
        }
        TZORRecorderSlotStatus status;
        Worker->GetSnapshot(status);
        EXPECT_EQ(status.State, ZOR_REC_STATE_STOPPED);
        EXPECT_EQ(status.ElapsedSeconds, extra == 0 ? 60 : extra / 8000);
        Worker.reset();
    }
}

// The encoder's last bytes cannot be written when the segment is closed, at a segment
// boundary or at the stop: the file is closed (event 2), the failure reported (event 3) and
// the writer ends in state 3 without opening another file. At 8000 Hz mono a segment fits in
// the ring; the limit is set once the writer has written everything but the encoder's tail.
TEST_F(Mp3Writer, FailedWriteAtACloseEndsTheWriterInStateThree)
{
    for (const bool atBoundary : {true, false}) {
        SCOPED_TRACE(atBoundary ? "boundary" : "stop");
        Log.Reset();
        const std::string folder = Tmp.Sub(atBoundary ? "boundary" : "stop");
        Make(folder, 1, 32, 8000, 1);
        Worker->Start();
        Enqueued = 0;
        const int32_t seconds = atBoundary ? 60 : 30;
        Enqueue(seconds * 8000, 1);
        TZORRecorderSlotStatus status;
        ASSERT_TRUE(PollUntil([&] {
            Worker->GetSnapshot(status);
            return status.ElapsedSeconds == seconds;
        }));
        const std::string file = Log.Events().at(0).Detail;
        const int64_t size = status.BytesWrittenCurrent;
        ASSERT_EQ(int64_t(fs::file_size(file)), size);
        {
            TFileSizeLimit limit(size);
            ASSERT_TRUE(limit.Set());
            if (atBoundary) {
                // The full segment is closed when more audio arrives; the writer then ends
                // by itself instead of opening the next file.
                Enqueue(8000, 1);
                ASSERT_TRUE(Log.WaitFor([](const auto& Events) { return Events.size() >= 3; }));
            }
            Worker->RequestStop();
            Worker->WaitFor();
        }

        ASSERT_EQ(Codes(), (std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED,
                                                 ZOR_REC_EVENT_FATAL}));
        const auto events = Log.Events();
        EXPECT_EQ(events[1].Detail, file);
        EXPECT_EQ(events[2].Error, ERR_RECORDER_ENCODER_FAILED);
        EXPECT_EQ(events[2].Detail, "Falha ao gravar arquivo MP3 \"" + file + "\" (erro 27: arquivo grande demais).");
        EXPECT_EQ(StateAtClose, ZOR_REC_STATE_RECORDING);
        Worker->GetSnapshot(status);
        EXPECT_EQ(status.State, ZOR_REC_STATE_ERROR);
        EXPECT_EQ(status.LastErrorCode, ERR_RECORDER_ENCODER_FAILED);
        EXPECT_EQ(status.CurrentFilePath[0], 0);
        EXPECT_EQ(ListMp3(folder), std::vector<std::string>{file});
        // Nothing appended past the failure (the last frame, still waiting for the encoder's
        // next bytes, is cut off); what was written still decodes, but for the tail, to just
        // the length its Info frame gives.
        EXPECT_LE(int64_t(fs::file_size(file)), size);
        EXPECT_GT(int64_t(fs::file_size(file)), size - 288);  // less than one 288-byte frame
        std::string error;
        const int64_t frames = DecodedFrames(file, error, 8000, 1);
        EXPECT_LE(frames, seconds * 8000) << error;
        EXPECT_GT(frames, seconds * 8000 - 8000) << error;
        EXPECT_EQ(frames, InfoFrameSamples(file));
        Worker.reset();
    }
}

// The disk is full before the file got one whole audio frame (nothing written, part of the
// placeholder, the placeholder, the placeholder and part of a frame): the writer removes
// the file event 1 announced, raises event 5 for it (never event 2: nothing was finished)
// and event 3, and waits in state 3. A file that got some frames first is kept (event 2) and
// decodes to just the length its Info frame gives.
TEST_F(Mp3Writer, FullDiskRemovesAFileWithoutAudio)
{
    struct Case {
        int64_t Limit;  // bytes the file may take; at 128 kbit/s the frames take 417 or 418
        bool Kept;
    };
    for (const Case c : {Case{0, false}, Case{200, false}, Case{417, false}, Case{417 + 300, false},
                         Case{417 + 20 * 418, true}}) {
        SCOPED_TRACE(c.Limit);
        Log.Reset();
        const std::string folder = Tmp.Sub("full" + std::to_string(c.Limit));
        Make(folder, 1, 128, 44100, 2);
        {
            TFileSizeLimit limit(c.Limit);
            ASSERT_TRUE(limit.Set());
            Worker->Start();
            Enqueued = 0;
            Enqueue(44100, 2);
            ASSERT_TRUE(Log.WaitFor([](const auto& Events) { return Events.size() >= 3; }));
            Worker->RequestStop();
            Worker->WaitFor();
        }

        ASSERT_EQ(Codes(), (std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED,
                                                 c.Kept ? ZOR_REC_EVENT_FILE_CLOSED : ZOR_REC_EVENT_FILE_DISCARDED,
                                                 ZOR_REC_EVENT_FATAL}));
        const auto events = Log.Events();
        const std::string file = events[0].Detail;
        EXPECT_EQ(events[1].Detail, file);
        EXPECT_EQ(events[2].Detail, "Falha ao gravar arquivo MP3 \"" + file + "\" (erro 27: arquivo grande demais).");
        TZORRecorderSlotStatus status;
        Worker->GetSnapshot(status);
        EXPECT_EQ(status.State, ZOR_REC_STATE_ERROR);
        EXPECT_EQ(status.LastErrorCode, ERR_RECORDER_ENCODER_FAILED);
        if (c.Kept) {
            ASSERT_EQ(ListMp3(folder), std::vector<std::string>{file});
            std::string error;
            const int64_t frames = DecodedFrames(file, error);
            EXPECT_GT(frames, 0) << error;
            EXPECT_EQ(frames, InfoFrameSamples(file));
        } else {
            EXPECT_TRUE(ListMp3(folder).empty());
        }
        Worker.reset();
    }
}

// A failed flush is a failed write, never flushed again: the periodic fdatasync while
// recording, the fsync of a segment closed at its boundary and the one at the stop each close
// the file (event 2) and raise event 3 carrying the errno, in state 3; no further file is
// opened before the retry interval. The file decodes to just the length its Info frame gives.
TEST_F(Mp3Writer, FailedFlushEndsTheWriterInStateThree)
{
    enum class When { Periodic, Boundary, Stop };
    for (const When when : {When::Periodic, When::Boundary, When::Stop}) {
        SCOPED_TRACE(int(when));
        Log.Reset();
        const std::string folder = Tmp.Sub("sync" + std::to_string(int(when)));
        Make(folder, 1, 32, 8000, 1);
        Worker->Start();
        Enqueued = 0;
        const int32_t seconds = when == When::Boundary ? 60 : 2;
        Enqueue(seconds * 8000, 1);
        TZORRecorderSlotStatus status;
        ASSERT_TRUE(PollUntil([&] {
            Worker->GetSnapshot(status);
            return status.ElapsedSeconds == seconds;
        }));
        SetSyncFailureForTesting(EIO);
        if (when == When::Boundary)
            Enqueue(8000, 1);
        if (when != When::Stop) {  // the periodic flush comes within 5 s of the file's opening
            ASSERT_TRUE(Log.WaitFor([](const auto& Events) { return Events.size() >= 3; }, 15000));
        }
        Worker->RequestStop();
        Worker->WaitFor();
        SetSyncFailureForTesting(0);

        ASSERT_EQ(Codes(), (std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED,
                                                 ZOR_REC_EVENT_FATAL}));
        const auto events = Log.Events();
        const std::string file = events[0].Detail;
        EXPECT_EQ(events[1].Detail, file);
        EXPECT_EQ(events[2].Error, ERR_RECORDER_ENCODER_FAILED);
        EXPECT_EQ(events[2].Detail, "Falha ao gravar arquivo MP3 \"" + file + "\" (erro 5: erro de entrada/saída no dispositivo).");
        EXPECT_EQ(StateAtClose, ZOR_REC_STATE_RECORDING);
        Worker->GetSnapshot(status);
        EXPECT_EQ(status.State, ZOR_REC_STATE_ERROR);
        EXPECT_EQ(status.LastErrorCode, ERR_RECORDER_ENCODER_FAILED);
        EXPECT_EQ(ListMp3(folder), std::vector<std::string>{file});
        // Nothing is appended after a failed flush: the encoder's tail is missing then.
        std::string error;
        const int64_t frames = DecodedFrames(file, error, 8000, 1);
        EXPECT_EQ(frames, InfoFrameSamples(file)) << error;
        if (when == When::Periodic)
            EXPECT_GT(frames, (seconds - 1) * 8000);
        else
            EXPECT_EQ(frames, seconds * 8000);
        Worker.reset();
    }
}

// The stream that cannot be made ends the writer; an encoder that cannot start leaves it in
// state 3 until the stop, with one event 3.
TEST_F(Mp3Writer, FailuresAtStartEndTheWriterInStateThree)
{
    struct Case {
        uint16_t Rate;
        const char* Text;  // prefix
    };
    for (const Case c : {Case{0, "Falha ao criar stream de codificação (BASS "},
                         Case{50000, "Falha ao iniciar codificador MP3 (BASS "}}) {
        SCOPED_TRACE(c.Rate);
        Log.Reset();
        const std::string folder = Tmp.Sub("f" + std::to_string(c.Rate));
        Make(folder, 1, 128, c.Rate, 2);
        Worker->Start();
        ASSERT_TRUE(Log.WaitFor([](const auto& Events) { return !Events.empty(); }));
        Worker->RequestStop();
        Worker->WaitFor();
        const auto events = Log.Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Code, ZOR_REC_EVENT_FATAL);
        EXPECT_EQ(events[0].Error, ERR_RECORDER_ENCODER_FAILED);
        EXPECT_EQ(events[0].Detail.rfind(c.Text, 0), 0u) << events[0].Detail;
        EXPECT_EQ(events[0].Detail.back(), '.');
        TZORRecorderSlotStatus status;
        Worker->GetSnapshot(status);
        EXPECT_EQ(status.State, ZOR_REC_STATE_ERROR);
        EXPECT_EQ(status.LastErrorCode, ERR_RECORDER_ENCODER_FAILED);
        EXPECT_TRUE(ListMp3(folder).empty());  // a file whose encoder failed is removed
        Worker.reset();
    }
}

// The library's own put for the first block, refused after it (a seam in the worker's copy
// of the library record).
decltype(TBassCoreApi::BASS_StreamPutData) RealPutData = nullptr;
std::atomic<int> PutDataCalls{0};
uint32_t PutDataOnce(ZorBassHandle Stream, const void* Buffer, uint32_t Length)
{
    return ++PutDataCalls == 1 ? RealPutData(Stream, Buffer, Length) : ZOR_BASS_FAIL32;
}

// The stream refuses PCM after one second was recorded: event 3 and state 3 come first, then
// the file in progress is closed with its event 2, holding that second.
TEST_F(Mp3Writer, RefusedPcmEndsTheWriterThenClosesTheFile)
{
    const std::string folder = Tmp.Sub("refused");
    RealPutData = Bass.BASS_StreamPutData;
    PutDataCalls = 0;
    Bass.BASS_StreamPutData = &PutDataOnce;
    Make(folder, 1, 32, 8000, 1);
    Bass.BASS_StreamPutData = RealPutData;
    Log.ArmGate(1, ZOR_REC_EVENT_FILE_CREATED);
    Worker->Start();
    ASSERT_TRUE(Log.WaitGateReached());
    Enqueue(8000, 1);  // one read, so one put
    Log.ReleaseGate();
    TZORRecorderSlotStatus status;
    ASSERT_TRUE(PollUntil([&] {
        Worker->GetSnapshot(status);
        return status.ElapsedSeconds == 1;
    }));
    Enqueue(8000, 1);
    Worker->WaitFor();  // it ends by itself

    ASSERT_EQ(Codes(), (std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FATAL,
                                             ZOR_REC_EVENT_FILE_CLOSED}));
    const auto events = Log.Events();
    EXPECT_EQ(events[1].Error, ERR_RECORDER_ENCODER_FAILED);
    EXPECT_EQ(events[1].Detail.rfind("Erro ao enviar PCM para stream MP3 (BASS ", 0), 0u) << events[1].Detail;
    EXPECT_EQ(events[1].Detail.back(), '.');
    EXPECT_EQ(events[2].Detail, events[0].Detail);
    EXPECT_EQ(StateAtClose, ZOR_REC_STATE_ERROR);
    Worker->GetSnapshot(status);
    EXPECT_EQ(status.State, ZOR_REC_STATE_ERROR);
    EXPECT_EQ(status.LastErrorCode, ERR_RECORDER_ENCODER_FAILED);
    EXPECT_EQ(status.CurrentFilePath[0], 0);
    ASSERT_EQ(ListMp3(folder), std::vector<std::string>{events[0].Detail});
    std::string error;
    EXPECT_EQ(DecodedFrames(events[0].Detail, error, 8000, 1), 8000) << error;
}

// Anything thrown on the writer's thread (here by the notify procedure, as an allocation
// failure would) ends the writer like a fatal error: the file in progress is closed first
// (it got no audio yet, so it is removed with event 5), then event 3 and state 3.
TEST_F(Mp3Writer, ExceptionInTheWriterClosesTheFileThenEndsInStateThree)
{
    const std::string folder = Tmp.Sub("x");
    Make(folder, 1, 32, 8000, 1);
    ThrowAtOpen = true;
    Worker->Start();
    Worker->WaitFor();

    ASSERT_EQ(Codes(), (std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_DISCARDED,
                                             ZOR_REC_EVENT_FATAL}));
    const auto events = Log.Events();
    EXPECT_EQ(events[1].Detail, events[0].Detail);
    EXPECT_EQ(events[2].Error, ERR_RECORDER_ENCODER_FAILED);
    EXPECT_EQ(events[2].Detail, "Erro interno inesperado.");
    EXPECT_EQ(StateAtClose, ZOR_REC_STATE_RECORDING);
    TZORRecorderSlotStatus status;
    Worker->GetSnapshot(status);
    EXPECT_EQ(status.State, ZOR_REC_STATE_ERROR);
    EXPECT_EQ(status.LastErrorCode, ERR_RECORDER_ENCODER_FAILED);
    EXPECT_EQ(status.CurrentFilePath[0], 0);
    EXPECT_TRUE(ListMp3(folder).empty());
}

} // namespace

namespace {

constexpr int32_t kCreated = ZOR_REC_EVENT_FILE_CREATED;
constexpr int32_t kClosed = ZOR_REC_EVENT_FILE_CLOSED;
constexpr int32_t kFatal = ZOR_REC_EVENT_FATAL;
constexpr int32_t kDiscarded = ZOR_REC_EVENT_FILE_DISCARDED;

// Nothing more within a short bounded wait (for checks that something stays away).
bool NoMoreEvents(TEventLog& Log, size_t Count)
{
    return !Log.WaitFor([Count](const auto& Events) { return Events.size() > Count; }, 300);
}

// A stop (or a lost device) right after the start: the file holds the Info frame and the
// encoder's priming, which decode to no sample. It is removed with event 5, never event 2; a
// single frame of audio is a recording and is kept.
TEST_F(Mp3Writer, AFileWithoutASampleToDecodeIsRemovedAtItsClose)
{
    struct Case {
        int64_t Frames;
        bool Kept;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{44100, true}}) {
        SCOPED_TRACE(c.Frames);
        Log.Reset();
        const std::string folder = Tmp.Sub("short" + std::to_string(c.Frames));
        Make(folder, 1, 128, 44100, 2);
        Log.ArmGate(1, ZOR_REC_EVENT_FILE_CREATED);
        Worker->Start();
        ASSERT_TRUE(Log.WaitGateReached());
        Enqueued = 0;
        Enqueue(c.Frames, 2);
        Worker->RequestStop();
        Log.ReleaseGate();
        Worker->WaitFor();

        ASSERT_EQ(Codes(), (std::vector<int32_t>{kCreated, c.Kept ? kClosed : kDiscarded}));
        const auto events = Log.Events();
        EXPECT_EQ(events[1].Detail, events[0].Detail);
        TZORRecorderSlotStatus status;
        Worker->GetSnapshot(status);
        EXPECT_EQ(status.State, ZOR_REC_STATE_STOPPED); // a graceful end either way
        if (c.Kept) {
            ASSERT_EQ(ListMp3(folder), std::vector<std::string>{events[0].Detail});
            std::string error;
            EXPECT_EQ(DecodedFrames(events[0].Detail, error), c.Frames) << error;
        } else {
            EXPECT_TRUE(ListMp3(folder).empty());
        }
        Worker.reset();
    }
}

// The folder is deleted while a file is open in it: at its next periodic flush (within 5 s)
// the writer reports the lost file (event 3, no event 2 for a file that is gone), makes the
// folder again and records on in a new file (event 1), which holds what came after.
TEST_F(Mp3Writer, AFileDeletedWhileRecordingIsReportedAndRecordingGoesOnInANewFile)
{
    const std::string folder = Tmp.Sub("deleted");
    Make(folder, 1, 32, 8000, 1);
    Worker->Start();
    Enqueue(2 * 8000, 1);
    TZORRecorderSlotStatus status;
    ASSERT_TRUE(PollUntil([&] {
        Worker->GetSnapshot(status);
        return status.ElapsedSeconds == 2;
    }));
    const std::string lost = Log.Events().at(0).Detail;
    fs::remove_all(folder);
    ASSERT_TRUE(Log.WaitFor([](const auto& Events) { return Events.size() >= 3; }, 15000));
    ASSERT_EQ(Codes(), (std::vector<int32_t>{kCreated, kFatal, kCreated}));
    const auto events = Log.Events();
    EXPECT_EQ(events[1].Error, ERR_RECORDER_ENCODER_FAILED);
    EXPECT_EQ(events[1].Detail, "O arquivo \"" + lost +
                                    "\" foi apagado durante a gravação (2.0 s de áudio perdidos); a gravação "
                                    "continua em um novo arquivo.");
    const std::string next = events[2].Detail;
    EXPECT_EQ(fs::path(next).parent_path(), fs::path(folder));
    ASSERT_TRUE(fs::exists(next));
    Worker->GetSnapshot(status);
    EXPECT_EQ(status.State, ZOR_REC_STATE_RECORDING);
    EXPECT_EQ(status.LastErrorCode, ERR_OK);

    Enqueued = 0;
    Enqueue(3 * 8000, 1);
    Worker->RequestStop();
    Worker->WaitFor();
    ASSERT_EQ(Codes(), (std::vector<int32_t>{kCreated, kFatal, kCreated, kClosed}));
    EXPECT_EQ(Log.Events()[3].Detail, next);
    EXPECT_EQ(ListMp3(folder), std::vector<std::string>{next});
    std::string error;
    EXPECT_EQ(DecodedFrames(next, error, 8000, 1), 3 * 8000) << error;
}

// A folder that cannot be made (a file took its name): one event 3, then quiet attempts at
// the retry interval; once the name is free the next attempt opens a segment (event 1, state
// 0) and records what arrives from then on.
TEST_F(Mp3Writer, AFolderThatCannotBeMadeIsTriedAgainQuietlyUntilItCan)
{
    const std::string folder = Tmp.Sub("taken");
    TouchFile(folder);
    Make(folder, 1, 32, 8000, 1, 20);
    Worker->Start();
    ASSERT_TRUE(Log.WaitFor([](const auto& Events) { return !Events.empty(); }));
    Enqueue(8000, 1); // lost: nothing can be written
    EXPECT_TRUE(NoMoreEvents(Log, 1)) << "a failed attempt raised an event";
    ASSERT_EQ(Codes(), (std::vector<int32_t>{kFatal}));
    EXPECT_EQ(Log.Events()[0].Detail, "Não foi possível criar/acessar a pasta: " + folder + "/");
    TZORRecorderSlotStatus status;
    Worker->GetSnapshot(status);
    EXPECT_EQ(status.State, ZOR_REC_STATE_ERROR);
    EXPECT_EQ(status.LastErrorCode, ERR_RECORDER_ENCODER_FAILED);

    fs::remove(folder);
    ASSERT_TRUE(Log.WaitFor([](const auto& Events) { return Events.size() >= 2; }));
    Worker->GetSnapshot(status);
    EXPECT_EQ(status.State, ZOR_REC_STATE_RECORDING);
    EXPECT_EQ(status.LastErrorCode, ERR_OK);
    Enqueued = 0;
    Enqueue(2 * 8000, 1);
    Worker->RequestStop();
    Worker->WaitFor();
    ASSERT_EQ(Codes(), (std::vector<int32_t>{kFatal, kCreated, kClosed}));
    std::string error;
    EXPECT_EQ(DecodedFrames(Log.Events()[1].Detail, error, 8000, 1), 2 * 8000) << error;
    EXPECT_EQ(ListMp3(folder).size(), 1u);
}

// A real full disk (a small tmpfs, mostly taken by another file): the file that ran out is
// closed with what it holds (event 2) and the failure reported once (event 3). While the disk
// stays full, attempts say nothing and the audio is lost; once the other file is removed the
// next attempt records again, and that file holds exactly what came after.
TEST_F(Mp3Writer, AFullDiskIsReportedOnceAndRecordingResumesOnceThereIsRoom)
{
    const std::string folder = Tmp.Sub("small");
    fs::create_directories(folder);
    TSmallFilesystem disk(folder, 1024 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small filesystem to fill (needs root): " << disk.Error();
    const std::string filler = folder + "/filler.bin";
    std::ofstream(filler, std::ios::binary) << std::string(900 * 1024, 'x'); // some 120 kB left
    Make(folder, 5, 128, 44100, 2, 20);
    Worker->Start();
    Enqueue(20 * 44100, 2); // about 320 kB at 128 kbit/s
    ASSERT_TRUE(Log.WaitFor([](const auto& Events) { return Events.size() >= 3; }));
    ASSERT_EQ(Codes(), (std::vector<int32_t>{kCreated, kClosed, kFatal}));
    const auto failed = Log.Events();
    EXPECT_EQ(failed[2].Detail,
              "Falha ao gravar arquivo MP3 \"" + failed[0].Detail + "\" (erro 28: sem espaço livre no disco).");
    Enqueue(5 * 44100, 2); // lost while the disk is full
    EXPECT_TRUE(NoMoreEvents(Log, 3)) << "an attempt on the full disk raised an event";
    TZORRecorderSlotStatus status;
    Worker->GetSnapshot(status);
    EXPECT_EQ(status.State, ZOR_REC_STATE_ERROR);

    fs::remove(filler);
    ASSERT_TRUE(Log.WaitFor([](const auto& Events) { return Events.size() >= 4; }));
    Worker->GetSnapshot(status);
    EXPECT_EQ(status.State, ZOR_REC_STATE_RECORDING);
    Enqueued = 0;
    Enqueue(2 * 44100, 2);
    Worker->RequestStop();
    Worker->WaitFor();
    ASSERT_EQ(Codes(), (std::vector<int32_t>{kCreated, kClosed, kFatal, kCreated, kClosed}));
    const auto events = Log.Events();
    std::string error;
    const int64_t before = DecodedFrames(failed[0].Detail, error);
    EXPECT_GT(before, 3 * 44100) << error;
    EXPECT_EQ(before, InfoFrameSamples(failed[0].Detail));
    std::vector<int16_t> pcm;
    ASSERT_TRUE(DecodeMp3(events[4].Detail, pcm, error)) << error;
    EXPECT_EQ(pcm.size() / 2, 2u * 44100);
    EXPECT_GT(SnrAgainstSignal(pcm, 0), 15.0);
}

} // namespace
