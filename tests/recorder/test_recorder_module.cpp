// The recorder module through its exports: exact segment lengths and gapless joins, segment
// names, overflow reports, folder loss, a disk that fills up, every validation code and text,
// the slot states, and the events a stop must deliver before it returns. PCM is pushed faster
// than real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <regex>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "RecorderHarness.h"
#include "uZORErrors.h"
#include "uZORStrings.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t Rate = 44100;
constexpr int64_t MinuteFrames = 60 * Rate;

std::string StampOf(time_t When)
{
    struct tm local {};
    localtime_r(&When, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

std::vector<int32_t> Codes(const std::vector<TRecEvent>& Events)
{
    std::vector<int32_t> out;
    for (const auto& e : Events)
        out.push_back(e.Code);
    return out;
}

class RecorderModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(Mod.Load(error)) << error;
        Mod.RecSetEventCallback(&TEventLog::Callback, &Log);
    }
    void TearDown() override
    {
        Log.ReleaseGate();
        if (Mod.IsLoaded()) {
            Mod.RecShutdown();
            Mod.Unload();
        }
    }
    void Init() { ASSERT_EQ(Mod.RecInitialize(LibraryFolder().c_str()), ERR_OK) << Mod.LastErrorText(); }
    TPacedPush Pusher(std::vector<int32_t> Slots = {0}, std::vector<int64_t> Segments = {MinuteFrames})
    {
        TPacedPush push;
        push.Module = &Mod;
        push.Log = &Log;
        push.Slots = std::move(Slots);
        push.SegmentFrames = std::move(Segments);
        return push;
    }
    void ExpectFile(const std::string& Path, int64_t FirstFrame, int64_t Frames)
    {
        std::vector<int16_t> pcm;
        std::string error;
        ASSERT_TRUE(DecodeMp3(Path, pcm, error)) << error;
        EXPECT_EQ(int64_t(pcm.size() / 2), Frames) << Path;
        EXPECT_GT(SnrAgainstSignal(pcm, FirstFrame), 15.0) << Path;
    }

    TRecorderModule Mod;
    TEventLog Log;
    TZORScratchFolder Tmp;
};

TEST_F(RecorderModule, SegmentsHoldExactlyTheirFramesAndJoinGapless)
{
    Init();
    const std::string folder = Tmp.Sub("rec1");
    ASSERT_EQ(Mod.Configure(0, true, 1, 128, folder), ERR_OK);
    const time_t started = time(nullptr);
    ASSERT_EQ(Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE), ERR_OK);
    TPacedPush push = Pusher();
    std::string error;
    ASSERT_TRUE(push.Push(0, 150 * Rate, error)) << error;
    ASSERT_EQ(Mod.RecStopAll(ZOR_STOP_REASON_USER), ERR_OK);
    const time_t stopped = time(nullptr);

    const auto events = Log.EventsOf(0);
    ASSERT_EQ(Codes(events), (std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED,
                                                   ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED,
                                                   ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED}));
    std::vector<std::string> opened;
    for (size_t i = 0; i < events.size(); i += 2) {
        EXPECT_EQ(events[i].Detail, events[i + 1].Detail);
        opened.push_back(events[i].Detail);
    }
    ASSERT_EQ(ListMp3(folder), opened);  // name order is opening order

    // Each name is its opening time (local), with a suffix only when the name was taken.
    const std::regex pattern(R"((\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})(_\d{2,3})?\.mp3)");
    for (const auto& path : opened) {
        std::smatch m;
        const std::string name = fs::path(path).filename().string();
        ASSERT_TRUE(std::regex_match(name, m, pattern)) << name;
        EXPECT_GE(m[1].str(), StampOf(started)) << name;
        EXPECT_LE(m[1].str(), StampOf(stopped)) << name;
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder));
    }

    // Decoded in order and joined: the input, sample-exact in length.
    std::vector<int16_t> joined, pcm;
    const int64_t expected[] = {MinuteFrames, MinuteFrames, 30 * Rate};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(DecodeMp3(opened[i], pcm, error)) << error;
        EXPECT_EQ(int64_t(pcm.size() / 2), expected[i]) << opened[i];
        joined.insert(joined.end(), pcm.begin(), pcm.end());
    }
    EXPECT_EQ(int64_t(joined.size() / 2), 150 * Rate);
    EXPECT_GT(SnrAgainstSignal(joined, 0), 15.0);
    // Each segment on its own lines up with the input too (nothing shifted at a boundary).
    EXPECT_GT(SnrAgainstSignal(joined, 0, MinuteFrames - 5 * Rate, MinuteFrames + 5 * Rate), 15.0);
    EXPECT_GT(SnrAgainstSignal(joined, 0, 2 * MinuteFrames - 5 * Rate, 2 * MinuteFrames + 5 * Rate), 15.0);
    EXPECT_EQ(Log.Count(0, ZOR_REC_EVENT_DROPPED), 0);
}

// A taken name gets the first free suffix: _01 .. _99, then three digits; past _999 the
// exclusive creation fails and the slot stops with event 3.
TEST_F(RecorderModule, TakenNamesGetTheNextFreeSuffix)
{
    Init();
    struct Case {
        int Taken;  // suffixes _01 .. _Taken exist besides the plain name
        const char* Expect;
    };
    for (const Case c : {Case{0, "_01"}, Case{1, "_02"}, Case{99, "_100"}, Case{999, nullptr}}) {
        SCOPED_TRACE(c.Taken);
        const std::string folder = Tmp.Sub("names" + std::to_string(c.Taken));
        fs::create_directories(folder);
        // The stamps of the next few seconds are all taken, so the start surely meets them.
        // The files hold something that is no MP3: an empty one would be what a crash leaves
        // just after creating a file, which the writer removes before it starts.
        const auto take = [](const std::string& Path) { std::ofstream(Path) << "taken"; };
        std::vector<std::string> stamps;
        for (time_t t = time(nullptr), i = 0; i < 4; ++i) {
            stamps.push_back(StampOf(t + i));
            take(folder + "/" + stamps.back() + ".mp3");
            for (int s = 1; s <= c.Taken; ++s) {
                char suffix[16];
                snprintf(suffix, sizeof suffix, "_%02d", s);
                take(folder + "/" + stamps.back() + suffix + ".mp3");
            }
        }
        Log.Reset();
        ASSERT_EQ(Mod.Configure(0, true, 1, 128, folder), ERR_OK);
        ASSERT_EQ(Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE), ERR_OK);
        ASSERT_TRUE(Log.WaitFor([](const auto& e) { return !e.empty(); }));
        const TRecEvent first = Log.Events().front();
        if (c.Expect != nullptr) {
            EXPECT_EQ(first.Code, ZOR_REC_EVENT_FILE_CREATED);
            const std::string name = fs::path(first.Detail).filename().string();
            const std::string stamp = name.substr(0, 19);
            EXPECT_NE(std::find(stamps.begin(), stamps.end(), stamp), stamps.end()) << name;
            EXPECT_EQ(name, stamp + c.Expect + ".mp3");
        } else {
            EXPECT_EQ(first.Code, ZOR_REC_EVENT_FATAL);
            EXPECT_EQ(first.Error, ERR_RECORDER_ENCODER_FAILED);
            const std::regex text("Falha ao criar arquivo MP3 \"" + folder +
                                  R"(/\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}_999\.mp3" \(erro 17: o arquivo já existe\)\.)");
            EXPECT_TRUE(std::regex_match(first.Detail, text)) << first.Detail;
            const auto status = Mod.Status(0);
            EXPECT_EQ(status.State, ZOR_REC_STATE_ERROR);
            EXPECT_EQ(status.LastErrorCode, ERR_RECORDER_ENCODER_FAILED);
        }
        ASSERT_EQ(Mod.RecStopAll(ZOR_STOP_REASON_USER), ERR_OK);
    }
}

// The writer is held inside its first event while the ring fills beyond its 4 MiB: exactly
// the excess is lost, reported once in seconds with the locale's decimal separator, and
// recording goes on.
TEST_F(RecorderModule, OverflowIsReportedOnceInSecondsAndRecordingGoesOn)
{
    Init();
    const char* saved = getenv("LC_ALL");
    const std::string savedValue = saved ? saved : "";
    struct Case {
        const char* Locale;
        const char* Text;
    };
    for (const Case c : {Case{"C", "2.0 s de áudio descartados (buffer cheio)."},
                         Case{"pt_BR.UTF-8", "2,0 s de áudio descartados (buffer cheio)."}}) {
        SCOPED_TRACE(c.Locale);
        setenv("LC_ALL", c.Locale, 1);
        Log.Reset();
        const std::string folder = Tmp.Sub(std::string("over_") + c.Locale);
        ASSERT_EQ(Mod.Configure(0, true, 1, 128, folder), ERR_OK);
        Log.ArmGate(0, ZOR_REC_EVENT_FILE_CREATED);
        ASSERT_EQ(Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE), ERR_OK);
        ASSERT_TRUE(Log.WaitGateReached());

        const int64_t ringFrames = 4194304 / 4, excess = 352800 / 4;
        std::vector<int16_t> block;
        for (int64_t f = 0; f < ringFrames + excess; f += 4410) {
            const int64_t n = std::min<int64_t>(4410, ringFrames + excess - f);
            FillSignal(block, f, n);
            Mod.RecPushPcm(block.data(), uint32_t(n * 4));
        }
        Log.ReleaseGate();
        TPacedPush push = Pusher();
        push.Pushed = ringFrames;  // what the ring took
        std::string error;
        ASSERT_TRUE(push.Push(ringFrames + excess, Rate, error)) << error;
        ASSERT_EQ(Mod.RecStopAll(ZOR_STOP_REASON_USER), ERR_OK);

        const auto events = Log.EventsOf(0);
        ASSERT_EQ(Codes(events), (std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_DROPPED,
                                                       ZOR_REC_EVENT_FILE_CLOSED}));
        EXPECT_EQ(events[1].Detail, c.Text);
        EXPECT_EQ(events[1].Error, ERR_OK);

        std::vector<int16_t> pcm;
        ASSERT_TRUE(DecodeMp3(events[0].Detail, pcm, error)) << error;
        ASSERT_EQ(int64_t(pcm.size() / 2), ringFrames + Rate);
        EXPECT_GT(SnrAgainstSignal(pcm, 0, 0, ringFrames - 4096), 15.0);
        EXPECT_GT(SnrAgainstSignal(pcm, excess, ringFrames + 4096, -1), 15.0);
    }
    if (saved)
        setenv("LC_ALL", savedValue.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST_F(RecorderModule, RemovedFolderIsCreatedAgainForTheNextSegment)
{
    Init();
    const std::string folder = Tmp.Sub("gone/a/rec");
    ASSERT_EQ(Mod.Configure(0, true, 1, 128, folder), ERR_OK);
    Log.ArmGate(0, ZOR_REC_EVENT_FILE_CLOSED); // held right after the first file is closed
    ASSERT_EQ(Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE), ERR_OK);
    std::string error;
    bool pushed = false;
    std::thread pusher([&] {
        TPacedPush push = Pusher();
        pushed = push.Push(0, 75 * Rate, error);
    });
    ASSERT_TRUE(Log.WaitGateReached(60000));
    const std::string first = Log.Events().front().Detail;
    fs::rename(first, Tmp.Sub("first.mp3"));
    fs::remove_all(Tmp.Sub("gone"));
    Log.ReleaseGate();
    pusher.join();
    ASSERT_TRUE(pushed) << error;
    ASSERT_EQ(Mod.RecStopAll(ZOR_STOP_REASON_USER), ERR_OK);

    const auto events = Log.EventsOf(0);
    ASSERT_EQ(Codes(events), (std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED,
                                                   ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED}));
    EXPECT_EQ(fs::path(events[2].Detail).parent_path(), fs::path(folder));
    ExpectFile(Tmp.Sub("first.mp3"), 0, MinuteFrames);
    ExpectFile(events[2].Detail, MinuteFrames, 15 * Rate);
}

// REC 1's folder turns into a regular file between two segments: REC 1 closes its last good
// file, reports the error and stops; REC 2 and REC 3 record on unaffected.
TEST_F(RecorderModule, FolderThatCannotBeCreatedStopsOnlyThatSlot)
{
    Init();
    const std::string f0 = Tmp.Sub("r0"), f1 = Tmp.Sub("r1"), f2 = Tmp.Sub("r2");
    ASSERT_EQ(Mod.Configure(0, true, 1, 128, f0), ERR_OK);
    ASSERT_EQ(Mod.Configure(1, true, 2, 64, f1), ERR_OK);
    ASSERT_EQ(Mod.Configure(2, true, 5, 320, f2), ERR_OK);
    Log.ArmGate(0, ZOR_REC_EVENT_FILE_CLOSED);
    ASSERT_EQ(Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE), ERR_OK);
    std::string error;
    bool pushed = false;
    std::thread pusher([&] {
        TPacedPush push = Pusher({0, 1, 2}, {MinuteFrames, 2 * MinuteFrames, 5 * MinuteFrames});
        pushed = push.Push(0, 80 * Rate, error);
    });
    ASSERT_TRUE(Log.WaitGateReached(60000));
    fs::rename(f0, Tmp.Sub("r0.saved"));
    TouchFile(f0);
    Log.ReleaseGate();
    ASSERT_TRUE(Log.WaitForCount(0, 3, 1));
    auto status = Mod.Status(0);
    EXPECT_EQ(status.State, ZOR_REC_STATE_ERROR);
    EXPECT_EQ(status.LastErrorCode, ERR_RECORDER_ENCODER_FAILED);
    pusher.join();
    ASSERT_TRUE(pushed) << error;
    ASSERT_EQ(Mod.RecStopAll(ZOR_STOP_REASON_USER), ERR_OK);

    const auto e0 = Log.EventsOf(0);
    ASSERT_EQ(Codes(e0), (std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED,
                                               ZOR_REC_EVENT_FATAL}));
    EXPECT_EQ(e0[2].Error, ERR_RECORDER_ENCODER_FAILED);
    EXPECT_EQ(e0[2].Detail, "Não foi possível criar/acessar a pasta: " + f0 + "/");
    ExpectFile(Tmp.Sub("r0.saved") + "/" + fs::path(e0[1].Detail).filename().string(), 0, MinuteFrames);
    for (int slot : {1, 2}) {
        const auto events = Log.EventsOf(slot);
        ASSERT_EQ(Codes(events),
                  (std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED}))
            << slot;
        ExpectFile(events[1].Detail, 0, 80 * Rate);
    }
}

// REC 1's folder is a small filesystem that fills up during its second segment: that file
// is closed with what it holds (event 2), the failure is reported with its errno (event 3)
// and the slot ends in state 3, while REC 2 and REC 3 record on. Both of REC 1's files decode.
TEST_F(RecorderModule, FailedWriteStopsOnlyThatSlotAndIsReported)
{
    Init();
    const std::string f0 = Tmp.Sub("small"), f1 = Tmp.Sub("w1"), f2 = Tmp.Sub("w2");
    fs::create_directories(f0);
    // One minute at 128 kbps is about 960 kB, so the second segment runs out after some 16 s.
    TSmallFilesystem disk(f0, 1200 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small filesystem to fill (needs root): " << disk.Error();
    ASSERT_EQ(Mod.Configure(0, true, 1, 128, f0), ERR_OK);
    ASSERT_EQ(Mod.Configure(1, true, 2, 64, f1), ERR_OK);
    ASSERT_EQ(Mod.Configure(2, true, 5, 320, f2), ERR_OK);
    ASSERT_EQ(Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE), ERR_OK);
    TPacedPush push = Pusher({0, 1, 2}, {MinuteFrames, 2 * MinuteFrames, 5 * MinuteFrames});
    std::string error;
    ASSERT_TRUE(push.Push(0, 90 * Rate, error)) << error;
    ASSERT_TRUE(Log.WaitForCount(0, 3, 1));
    const auto status = Mod.Status(0);
    EXPECT_EQ(status.State, ZOR_REC_STATE_ERROR);
    EXPECT_EQ(status.LastErrorCode, ERR_RECORDER_ENCODER_FAILED);
    EXPECT_EQ(status.CurrentFilePath[0], 0);
    EXPECT_EQ(Mod.Status(1).State, ZOR_REC_STATE_RECORDING);
    EXPECT_EQ(Mod.Status(2).State, ZOR_REC_STATE_RECORDING);
    ASSERT_EQ(Mod.RecStopAll(ZOR_STOP_REASON_USER), ERR_OK);

    const auto e0 = Log.EventsOf(0);
    ASSERT_EQ(Codes(e0), (std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED,
                                               ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED,
                                               ZOR_REC_EVENT_FATAL}));
    const std::string failed = e0[2].Detail;
    EXPECT_EQ(e0[3].Detail, failed);
    EXPECT_EQ(e0[4].Error, ERR_RECORDER_ENCODER_FAILED);
    EXPECT_EQ(e0[4].Detail, "Falha ao gravar arquivo MP3 \"" + failed + "\" (erro 28: sem espaço livre no disco).");
    EXPECT_EQ(ListMp3(f0).size(), 2u);
    ExpectFile(e0[1].Detail, 0, MinuteFrames);
    // The file that ran out holds the audio up to the failure, in place to its last second.
    std::vector<int16_t> pcm;
    ASSERT_TRUE(DecodeMp3(failed, pcm, error)) << error;
    const int64_t frames = int64_t(pcm.size() / 2);
    EXPECT_GT(frames, 10 * Rate);
    EXPECT_LT(frames, 25 * Rate);
    EXPECT_GT(SnrAgainstSignal(pcm, MinuteFrames), 15.0);
    EXPECT_GT(SnrAgainstSignal(pcm, MinuteFrames, frames - Rate), 15.0);
    for (int slot : {1, 2}) {
        const auto events = Log.EventsOf(slot);
        ASSERT_EQ(Codes(events),
                  (std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED}))
            << slot;
        ExpectFile(events[1].Detail, 0, 90 * Rate);
    }
}

TEST_F(RecorderModule, ConfigureSlotChecksInOrderWithItsTexts)
{
    const std::string below = Tmp.Sub("plain");
    TouchFile(below);
    struct Case {
        int32_t Slot;
        uint32_t Size;
        bool Enabled;
        int32_t Minutes, Kbps;
        std::string Folder;
        int32_t Code;
        std::string Text;  // a prefix of the message
    };
    const std::string ok = Tmp.Sub("ok");
    const Case cases[] = {
        {3, 1056, true, 5, 128, ok, ERR_RECORDER_SLOT_INVALID, "Índice de gravador inválido (0..2)."},
        {-1, 1056, true, 5, 128, ok, ERR_RECORDER_SLOT_INVALID, "Índice de gravador inválido (0..2)."},
        {0, 1055, true, 5, 128, ok, ERR_INVALID_PARAM, "Tamanho da estrutura TZORRecorderConfig inválido."},
        {1, 1056, true, 0, 128, ok, ERR_INVALID_PARAM, "Tempo de divisão deve ser entre 1 e 60 minutos."},
        {1, 1056, true, 61, 128, ok, ERR_INVALID_PARAM, "Tempo de divisão deve ser entre 1 e 60 minutos."},
        {1, 1056, true, 5, 31, ok, ERR_INVALID_PARAM, "Qualidade MP3 deve estar entre 32 e 320 kbps."},
        {1, 1056, true, 5, 321, ok, ERR_INVALID_PARAM, "Qualidade MP3 deve estar entre 32 e 320 kbps."},
        {2, 1056, true, 5, 128, "", ERR_RECORDER_FOLDER_NOT_WRITABLE, "Pasta de destino não informada."},
        {2, 1056, true, 5, 128, " \t ", ERR_RECORDER_FOLDER_NOT_WRITABLE, "Pasta de destino não informada."},
        {0, 1056, false, 5, 128, "", ERR_RECORDER_FOLDER_NOT_WRITABLE, "Pasta de destino não informada."},  // slot 0 is always on
        {1, 1056, true, 5, 128, below + "/sub", ERR_RECORDER_FOLDER_NOT_WRITABLE,
         "Pasta inexistente e não foi possível criá-la: " + below + "/sub"},
        {1, 1056, true, 5, 128, "/sys", ERR_RECORDER_FOLDER_NOT_WRITABLE,
         "Sem permissão de escrita na pasta \"/sys\" (erro "},
        {2, 1056, false, 5, 128, "", ERR_OK, ""},
        {1, 1056, true, 1, 32, "  " + ok + "/one  ", ERR_OK, ""},
        {2, 1056, true, 60, 320, ok, ERR_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Slot) + " " + c.Folder);
        TZORRecorderConfig config{};
        config.StructSize = c.Size;
        config.Enabled = ZORBoolOf(c.Enabled);
        config.SplitMinutes = c.Minutes;
        config.BitrateKbps = c.Kbps;
        CopyToWideBuffer(Utf8ToUtf16(c.Folder), config.OutputFolder, ZOR_FOLDER_CHARS);
        EXPECT_EQ(Mod.RecConfigureSlot(c.Slot, &config), c.Code);
        int32_t code = 0;
        const std::string text = Mod.LastErrorText(&code);
        EXPECT_EQ(code, c.Code);
        EXPECT_EQ(text.substr(0, c.Text.size()), c.Text);
    }
    EXPECT_TRUE(fs::is_directory(ok + "/one"));  // trimmed and created by the probe
    EXPECT_EQ(Mod.RecConfigureSlot(0, nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(fs::directory_iterator(ok + "/one"), fs::directory_iterator());  // probe removed
}

// The slots of the life-cycle tests: REC 1 stored as enabled although the record says
// otherwise (2 minutes), REC 2 enabled (3 minutes), REC 3 disabled without a folder (4 minutes).
class RecorderLifecycle : public RecorderModule {
protected:
    void ConfigureSlots()
    {
        ASSERT_EQ(Mod.Configure(0, false, 2, 128, F0), ERR_OK);
        ASSERT_EQ(Mod.Configure(1, true, 3, 64, F1), ERR_OK);
        ASSERT_EQ(Mod.Configure(2, false, 4, 128, ""), ERR_OK);
    }
    // Started; REC 1 and REC 2 have opened their files.
    void StartRecording()
    {
        ASSERT_EQ(Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE), ERR_OK);
        ASSERT_TRUE(Log.WaitForCount(0, 1, 1));
        ASSERT_TRUE(Log.WaitForCount(1, 1, 1));
    }
    // Three seconds into REC 1 and REC 2, written before this returns.
    void RecordThreeSeconds()
    {
        TPacedPush push = Pusher({0, 1}, {2 * MinuteFrames, 3 * MinuteFrames});
        std::string error;
        ASSERT_TRUE(push.Push(0, 3 * Rate, error)) << error;
        ASSERT_TRUE(PollUntil([&] { return Mod.Status(0).ElapsedSeconds == 3; }));
    }

    const std::string F0 = Tmp.Sub("s0"), F1 = Tmp.Sub("s1");
};

TEST_F(RecorderLifecycle, InitializeAndStartCheckTheirArguments)
{
    int32_t code = 0;
    EXPECT_EQ(Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE),
              ERR_NOT_INITIALIZED);
    EXPECT_EQ(Mod.LastErrorText(), "Módulo gravador não inicializado.");
    EXPECT_EQ(Mod.RecInitialize(nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(Mod.LastErrorText(), "Pasta das bibliotecas BASS inválida.");
    EXPECT_EQ(Mod.RecInitialize(u""), ERR_INVALID_PARAM);
    EXPECT_EQ(Mod.RecInitialize(u"/nonexistent/lib"), ERR_ENCODER_LIBRARY_MISSING);
    EXPECT_EQ(Mod.LastErrorText(&code), "Arquivo não encontrado: /nonexistent/lib/libbass.so");
    Init();
    ConfigureSlots();

    const uint16_t formats[][3] = {{44100, 2, 24}, {0, 2, 16}, {44100, 0, 16}};
    for (const auto& format : formats) {
        EXPECT_EQ(Mod.RecStartAll(format[0], format[1], format[2]), ERR_INVALID_PARAM);
        EXPECT_EQ(Mod.LastErrorText(), "Parâmetros de áudio inválidos para gravação.");
    }
}

TEST_F(RecorderLifecycle, StoredStatesFollowTheConfiguration)
{
    Init();
    const auto status = Mod.Status(0);
    EXPECT_EQ(status.StructSize, 1068u);
    EXPECT_EQ(status.State, ZOR_REC_STATE_STOPPED);
    EXPECT_EQ(status.TargetSeconds, 0);
    EXPECT_EQ(Mod.Status(1).State, ZOR_REC_STATE_DISABLED);
    EXPECT_EQ(Mod.Status(2).State, ZOR_REC_STATE_DISABLED);

    ConfigureSlots();
    EXPECT_EQ(Mod.Status(0).State, ZOR_REC_STATE_STOPPED); // slot 0 is stored as enabled
    EXPECT_EQ(Mod.Status(0).TargetSeconds, 120);
    EXPECT_EQ(Mod.Status(1).State, ZOR_REC_STATE_STOPPED);
    EXPECT_EQ(Mod.Status(2).State, ZOR_REC_STATE_DISABLED);
    EXPECT_EQ(Mod.Status(2).TargetSeconds, 240);
    Init();  // a second initialise keeps the configuration
    EXPECT_EQ(Mod.Status(1).State, ZOR_REC_STATE_STOPPED);
    EXPECT_EQ(Mod.Status(1).TargetSeconds, 180);
}

TEST_F(RecorderLifecycle, RunningSlotsRefuseASecondStartAndShowTheirSegment)
{
    Init();
    ConfigureSlots();
    ASSERT_EQ(Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE), ERR_OK);
    EXPECT_EQ(Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE),
              ERR_RECORDER_ALREADY_RUNNING);
    EXPECT_EQ(Mod.LastErrorText(), "Gravadores já estão em operação.");
    ASSERT_TRUE(Log.WaitForCount(0, 1, 1));
    ASSERT_TRUE(Log.WaitForCount(1, 1, 1));
    auto status = Mod.Status(2);  // disabled while running
    EXPECT_EQ(status.State, ZOR_REC_STATE_DISABLED);
    EXPECT_EQ(status.TargetSeconds, 0);

    ASSERT_NO_FATAL_FAILURE(RecordThreeSeconds());
    status = Mod.Status(0);
    EXPECT_EQ(status.State, ZOR_REC_STATE_RECORDING);
    EXPECT_EQ(status.TargetSeconds, 120);
    EXPECT_GT(status.BytesWrittenCurrent, 0);
    EXPECT_EQ(status.LastErrorCode, ERR_OK);
    EXPECT_EQ(Utf16ToUtf8(status.CurrentFilePath), Log.EventsOf(0)[0].Detail);

    int32_t code = 0;
    EXPECT_EQ(Mod.RecGetSlotStatus(3, &status), ERR_RECORDER_SLOT_INVALID);
    EXPECT_EQ(Mod.RecGetSlotStatus(0, &status), ERR_OK);  // leaves the last error alone
    EXPECT_EQ(Mod.LastErrorText(&code), "Índice de gravador inválido (0..2).");
    EXPECT_EQ(code, ERR_RECORDER_SLOT_INVALID);
}

TEST_F(RecorderLifecycle, StopClosesEveryOpenFileBeforeItReturns)
{
    Init();
    ConfigureSlots();
    ASSERT_NO_FATAL_FAILURE(StartRecording());
    ASSERT_NO_FATAL_FAILURE(RecordThreeSeconds());
    ASSERT_EQ(Mod.RecStopAll(7), ERR_OK);
    EXPECT_EQ(Log.Count(0, ZOR_REC_EVENT_FILE_CLOSED), 1);
    EXPECT_EQ(Log.Count(1, ZOR_REC_EVENT_FILE_CLOSED), 1);
    EXPECT_EQ(Log.EventsOf(2).size(), 0u);
    auto status = Mod.Status(0);
    EXPECT_EQ(status.State, ZOR_REC_STATE_STOPPED);
    EXPECT_EQ(status.TargetSeconds, 120);
    EXPECT_EQ(status.ElapsedSeconds, 0);
    EXPECT_EQ(status.CurrentFilePath[0], 0);
    status = Mod.Status(2);
    EXPECT_EQ(status.State, ZOR_REC_STATE_DISABLED);
    EXPECT_EQ(status.TargetSeconds, 240);
}

// Before the start and after the stop a block goes nowhere, and a second stop raises nothing;
// after a shutdown (twice) the module needs initialising again.
TEST_F(RecorderLifecycle, PcmOutsideARecordingIsIgnored)
{
    Init();
    ConfigureSlots();
    std::vector<int16_t> block;
    FillSignal(block, 0, 4410);
    EXPECT_EQ(Mod.RecPushPcm(block.data(), 4410 * 4), ERR_OK);  // not running: ignored
    EXPECT_EQ(Mod.RecPushPcm(nullptr, 100), ERR_OK);

    ASSERT_NO_FATAL_FAILURE(StartRecording());
    ASSERT_NO_FATAL_FAILURE(RecordThreeSeconds());
    ASSERT_EQ(Mod.RecStopAll(7), ERR_OK);
    const size_t before = Log.Events().size();
    EXPECT_EQ(Mod.RecPushPcm(block.data(), 4410 * 4), ERR_OK);  // stopped: ignored
    EXPECT_EQ(Mod.RecStopAll(ZOR_STOP_REASON_USER), ERR_OK);
    EXPECT_EQ(Log.Events().size(), before);
    EXPECT_EQ(ListMp3(F0).size(), 1u);
    EXPECT_EQ(ListMp3(F1).size(), 1u);

    EXPECT_EQ(Mod.RecShutdown(), ERR_OK);
    EXPECT_EQ(Mod.RecShutdown(), ERR_OK);
    EXPECT_EQ(Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE),
              ERR_NOT_INITIALIZED);
}

// REC 2's folder stops being usable after it was configured: the start tests every folder
// first and starts nothing.
TEST_F(RecorderModule, StartTestsEveryFolderBeforeStartingAny)
{
    Init();
    const std::string f0 = Tmp.Sub("a0"), f1 = Tmp.Sub("a1");
    ASSERT_EQ(Mod.Configure(0, true, 5, 128, f0), ERR_OK);
    ASSERT_EQ(Mod.Configure(1, true, 5, 128, f1), ERR_OK);
    fs::remove_all(f1);
    TouchFile(f1);
    EXPECT_EQ(Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE),
              ERR_RECORDER_FOLDER_NOT_WRITABLE);
    EXPECT_EQ(Mod.LastErrorText(), "REC 2: Pasta inexistente e não foi possível criá-la: " + f1);
    EXPECT_TRUE(Log.Events().empty());
    EXPECT_TRUE(ListMp3(f0).empty());
    EXPECT_EQ(Mod.Status(0).State, ZOR_REC_STATE_STOPPED);
    // Nothing is running, so a corrected folder starts normally.
    fs::remove(f1);
    ASSERT_EQ(Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE), ERR_OK);
    ASSERT_TRUE(Log.WaitForCount(1, 1, 1));
}

// In a forked child at its thread limit, so that REC 1's writer gets its thread and REC 2's
// does not: the start must fail as a whole and return. Exit code 0 when it did, 77 when the
// limit cannot be set up here.
int StartAtThreadLimit(TRecorderModule& Mod)
{
    // Root is exempt from the limit: drop to an unprivileged user first.
    if (setgid(65534) != 0 || setuid(65534) != 0)
        return 77;
    auto onlyThread = [] {
        return PollUntil([] {
            return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()) == 1;
        }, 5000);
    };
    // The smallest limit that still lets one more thread start (a joined thread counts until
    // the kernel has released it, hence the wait).
    struct rlimit rl {};
    if (getrlimit(RLIMIT_NPROC, &rl) != 0)
        return 77;
    for (rl.rlim_cur = 1;; ++rl.rlim_cur) {
        if (rl.rlim_cur > 4096 || rl.rlim_cur > rl.rlim_max || setrlimit(RLIMIT_NPROC, &rl) != 0)
            return 77;
        pthread_t probe;
        if (pthread_create(&probe, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0) {
            pthread_join(probe, nullptr);
            break;
        }
    }
    if (!onlyThread())
        return 77;
    if (Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE) != ERR_INTERNAL)
        return 10;
    if (Mod.LastErrorText() != "Erro interno inesperado.")
        return 11;
    // Nothing runs: the slots show their stored states.
    if (Mod.Status(0).State != 2 || Mod.Status(1).State != 2 || Mod.Status(0).CurrentFilePath[0] != 0)
        return 12;
    return 0;
}

TEST_F(RecorderModule, StartWithoutAThreadForEveryWriterFailsAndReturns)
{
    Init();
    const std::string f0 = Tmp.Sub("t0"), f1 = Tmp.Sub("t1");
    ASSERT_EQ(Mod.Configure(0, true, 5, 128, f0), ERR_OK);
    ASSERT_EQ(Mod.Configure(1, true, 5, 128, f1), ERR_OK);
    for (const std::string& folder : {Tmp.Path(), f0, f1})
        fs::permissions(folder, fs::perms::all);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(StartAtThreadLimit(Mod));
    int status = 0;
    const bool ended = PollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the start hung";
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot run a child at a thread limit here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Unloading the library while recording runs the shutdown: the open file is finished.
TEST_F(RecorderModule, UnloadWhileRecordingFinishesTheFiles)
{
    EXPECT_EQ(Mod.RecShutdown(), ERR_OK); // without a prior initialise
    Init();
    ASSERT_EQ(Mod.Configure(0, true, 5, 128, Tmp.Sub("u")), ERR_OK);
    ASSERT_EQ(Mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE), ERR_OK);
    TPacedPush push = Pusher({0}, {5 * MinuteFrames});
    std::string error;
    ASSERT_TRUE(push.Push(0, 2 * Rate, error)) << error;
    Mod.Unload();
    const std::string path = std::string(ZOR_TEST_APPDIR) + "/ZOR_Recorder.so";
    if (ZORIsLibraryLoaded(path)) {
        // A unique (STB_GNU_UNIQUE) symbol linked into the module makes it undeletable: its
        // unload, and so its shutdown, would only happen at process exit. The whole build
        // uses -fno-gnu-unique, so this is a fault; the shutdown still runs so that the
        // writers do not outlive the test.
        TRecorderModule still;
        std::string error;
        if (still.Load(error))
            still.RecShutdown();
        FAIL() << "ZOR_Recorder.so stays loaded after dlclose (unique symbols?)";
    }
    const auto events = Log.EventsOf(0);
    ASSERT_EQ(Codes(events), (std::vector<int32_t>{ZOR_REC_EVENT_FILE_CREATED, ZOR_REC_EVENT_FILE_CLOSED}));
    ExpectFile(events[1].Detail, 0, 2 * Rate);
}

} // namespace
