// ZOR_Detector as the program sees it: the built library loaded from the program folder,
// fed synthetic PCM blocks, with its events and polled state checked.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "uZORContracts.h"
#include "uZORErrors.h"
#include "uZORModuleClient.h"
#include "uZORStrings.h"

namespace {

// Drives the detector through its exported functions and compares what it reports with levels and
// times worked out by hand. Block builds constant PCM, Feed passes it to the module, and the
// module answers through a registered callback, through polled state and through its last-error
// text. One module instance serves the whole suite, so the fixture registers its recorder,
// restores the default settings and resets the counters before each test. Time here is audio time:
// it advances by the frames fed, not by the clock, so 30 seconds of silence take 301 quick calls.
constexpr uint32_t kRate = 44100;
// A tenth of a second at 44100 Hz, so block counts read as tenths of a second: 300 blocks are
// exactly 30.0 s, and block 301 is the first past it.
constexpr uint32_t kFrames100ms = 4410;
constexpr int16_t kSilence = 0;
constexpr int16_t kSound = 16384; // -6.02 dBFS

using TDetectorApi = TZORModuleClient<TZORDetectorExports>;

// The function-local static is built on first use and shared by all tests. Settings, counters and
// the registered callback therefore outlive a single test.
TDetectorApi& Api()
{
    static TDetectorApi api;
    return api;
}

std::u16string LastErrorText(int32_t* Code = nullptr)
{
    // Zero-filled, so the returned string ends at the first zero unit. The 256 passed below is the
    // capacity in char16_t units, not bytes.
    char16_t buf[256] = {};
    const int32_t code = Api().DetGetLastError(buf, 256);
    if (Code)
        *Code = code;
    return buf;
}

struct TState {
    float Level;
    int32_t SilentSeconds;
    ZORBool Alert;
};

TState State()
{
    TState s{};
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_EQ(Api().DetGetState(&s.Level, &s.SilentSeconds, &s.Alert), ERR_OK);
    return s;
}

// Interleaved 16-bit block of Frames frames, every sample Value.
std::vector<int16_t> Block(uint32_t Frames, int16_t Value, uint16_t Channels = 2)
{
    // Parentheses matter: braces would make a two-element list instead of a count and a value. The
    // cast widens the product before the multiplication. 4410 stereo frames give 8820 samples, or
    // 17640 bytes.
    return std::vector<int16_t>(static_cast<size_t>(Frames) * Channels, Value);
}

// Rate and Channels only describe the data and nothing checks them against Pcm, so they must match
// what Block was given. The length goes to the module in bytes, two per sample.
int32_t Feed(const std::vector<int16_t>& Pcm, uint16_t Rate = kRate, uint16_t Channels = 2)
{
    return Api().DetProcessPcm(Pcm.data(), static_cast<uint32_t>(Pcm.size() * 2), Rate, Channels,
                            16);
}

struct TEvent {
    int32_t Code;
    int Block; // 1-based index of the block that caused it
    // Lets whole event lists be compared with ==, so a missing, extra, late or out-of-order event
    // fails the same check.
    bool operator==(const TEvent&) const = default;
};

// Records events with the index of the block being fed.
struct TRecorder {
    int CurrentBlock = 0;
    std::vector<TEvent> Events;
    std::vector<float> Levels;
    // Static, so that it fits a plain function pointer; UserData carries the recorder. Levels
    // grows in step with Events, and the same index in both belongs to one event.
    static void Callback(int32_t Code, float Level, void* UserData)
    {
        auto* self = static_cast<TRecorder*>(UserData);
        self->Events.push_back({Code, self->CurrentBlock});
        self->Levels.push_back(Level);
    }
};

class DetectorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(Api().Load(ZOR_TEST_APPDIR), "");
    }

    void SetUp() override
    {
        // The module keeps a pointer to this fixture's recorder, and gtest makes a new fixture for
        // each test, so TearDown has to unregister it before Rec is destroyed.
        ASSERT_EQ(Api().DetSetEventCallback(&TRecorder::Callback, &Rec), ERR_OK);
        // Enabled, -40 dBFS and 30 s: the tests that don't configure the detector themselves count
        // on these values for their block numbers.
        ASSERT_EQ(Api().DetConfigure(ZOR_TRUE, -40.0f, 30), ERR_OK);
        ASSERT_EQ(Api().DetReset(), ERR_OK);
    }

    void TearDown() override { Api().DetSetEventCallback(nullptr, nullptr); }

    // Feeds Count blocks, counting them in Rec.CurrentBlock.
    void FeedBlocks(int Count, uint32_t Frames, int16_t Value, uint16_t Rate = kRate)
    {
        const auto pcm = Block(Frames, Value);
        for (int i = 0; i < Count; ++i) {
            // Raised before the feed, so an event sent during the call carries the number of its
            // own block, starting at 1. The count runs on over successive FeedBlocks calls.
            ++Rec.CurrentBlock;
            ASSERT_EQ(Feed(pcm, Rate), ERR_OK);
        }
    }

    TRecorder Rec;
};

TEST_F(DetectorTest, IdentifiesAsDetector)
{
    TZORModuleInfo info{};
    EXPECT_EQ(Api().GetModuleInfo(&info), ZOR_TRUE);
    EXPECT_EQ(info.StructSize, 20u);
    EXPECT_EQ(info.AbiVersion, MODULE_ABI_VERSION);
    EXPECT_EQ(info.ModuleId, MODULE_ID_DETECTOR);
}

// Levels of single blocks: one mixed RMS over all channels, in dBFS.
TEST_F(DetectorTest, MeasuresOneMixedRmsLevelPerBlock)
{
    // Expected values come from the mean square of all samples. Left only: (0.25 + 0) / 2 = 0.125,
    // about -9.03 dBFS. Seven bytes hold three whole samples and one spare byte: the half frame
    // still counts, the byte doesn't, giving 0.75 / 3 = 0.25, about -6.02. A single 1 among 14
    // samples would be about -101.8, so it is held at -96.
    struct TCase {
        const char* Name;
        std::vector<int16_t> Samples;
        uint32_t ByteLen; // 0: all samples
        uint16_t Channels;
        double Expected;
    } cases[] = {
        {"zeros", std::vector<int16_t>(8820, 0), 0, 2, -96.0},
        {"negative full scale", std::vector<int16_t>(8820, -32768), 0, 2, 0.0},
        {"half scale", std::vector<int16_t>(8820, 16384), 0, 2, 20 * std::log10(0.5)},
        {"left only is mixed, not per channel", {16384, 0, 16384, 0}, 0, 2,
         10 * std::log10(0.25 / 2)},
        {"incomplete last frame and odd byte", {16384, 16384, 16384, 0x7777}, 7, 2,
         10 * std::log10(0.75 / 3)},
        {"one LSB", std::vector<int16_t>(100, 1), 0, 1, 20 * std::log10(1 / 32768.0)},
        {"below the -96 floor", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 1, -96.0},
        {"mono", std::vector<int16_t>(441, 3277), 0, 1, 20 * std::log10(3277 / 32768.0)},
    };
    ASSERT_EQ(Api().DetConfigure(ZOR_FALSE, -40.0f, 30), ERR_OK); // the level is measured either way
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const uint32_t len = c.ByteLen ? c.ByteLen : static_cast<uint32_t>(c.Samples.size() * 2);
        ASSERT_EQ(Api().DetProcessPcm(c.Samples.data(), len, kRate, c.Channels, 16), ERR_OK);
        EXPECT_FLOAT_EQ(State().Level, static_cast<float>(c.Expected));
    }
    // Exact ends of the scale, not just close.
    Feed(Block(100, 0));
    EXPECT_EQ(State().Level, -96.0f);
    Feed(Block(100, -32768));
    EXPECT_EQ(State().Level, 0.0f);
}

// A run of Count equal stereo blocks. Frames counts per channel, so a block lasts Frames / Rate
// seconds.
struct TSegment {
    int16_t Value;
    uint32_t Frames;
    uint16_t Rate;
    int Count;
};

// Block sequences and the events they must produce, in exact audio time.
TEST_F(DetectorTest, RaisesAndClearsTheAlertInExactAudioTime)
{
    // The rules behind the table: the alert needs more than the tolerance, clearing needs at least
    // 1.0 s of sound, and silent means strictly below the threshold. At -40 dBFS the limit is
    // 327.68, which separates 327 from 328. Shorter sound isn't added to the silent time but
    // doesn't erase it: 200 silent, 9 sound and 101 silent blocks make 30.1 s of silence, and the
    // alert comes at block 310.
    struct TCase {
        const char* Name;
        float Threshold;
        int32_t Tolerance;
        std::vector<TSegment> Segments;
        std::vector<TEvent> Events;
        int32_t SilentSeconds;
        bool Alert;
    } cases[] = {
        {"silence raises on the block past 30.0 s, once",
         -40,
         30,
         {{kSilence, kFrames100ms, kRate, 400}},
         {{ZOR_DET_EVENT_ALERT, 301}},
         40,
         true},
        {"0.9 s of sound neither clears nor resets",
         -40,
         30,
         {{kSilence, kFrames100ms, kRate, 301},
          {kSound, kFrames100ms, kRate, 9},
          {kSilence, kFrames100ms, kRate, 10}},
         {{ZOR_DET_EVENT_ALERT, 301}},
         31,
         true},
        {"exactly 1.0 s of sound clears and resets",
         -40,
         30,
         {{kSilence, kFrames100ms, kRate, 301}, {kSound, kFrames100ms, kRate, 10}},
         {{ZOR_DET_EVENT_ALERT, 301}, {ZOR_DET_EVENT_NORMAL, 311}},
         0,
         false},
        {"new silent stretch raises again",
         -40,
         30,
         {{kSilence, kFrames100ms, kRate, 301},
          {kSound, kFrames100ms, kRate, 10},
          {kSilence, kFrames100ms, kRate, 301}},
         {{ZOR_DET_EVENT_ALERT, 301}, {ZOR_DET_EVENT_NORMAL, 311}, {ZOR_DET_EVENT_ALERT, 612}},
         30,
         true},
        {"short sound keeps the count",
         -40,
         30,
         {{kSilence, kFrames100ms, kRate, 200},
          {kSound, kFrames100ms, kRate, 9},
          {kSilence, kFrames100ms, kRate, 101}},
         {{ZOR_DET_EVENT_ALERT, 310}},
         30,
         true},
        {"one second of sound resets the count without an alert",
         -40,
         30,
         {{kSilence, kFrames100ms, kRate, 200},
          {kSound, kFrames100ms, kRate, 10},
          {kSilence, kFrames100ms, kRate, 301}},
         {{ZOR_DET_EVENT_ALERT, 511}},
         30,
         true},
        {"tolerance of one second",
         -40,
         1,
         {{kSilence, kFrames100ms, kRate, 20}},
         {{ZOR_DET_EVENT_ALERT, 11}},
         2,
         true},
        {"48 kHz blocks", -40, 30, {{kSilence, 4800, 48000, 301}}, {{ZOR_DET_EVENT_ALERT, 301}}, 30, true},
        {"mixed rates and 10 ms blocks add up exactly",
         -40,
         30,
         {{kSilence, kFrames100ms, kRate, 150}, {kSilence, 480, 48000, 1500}, {kSilence, 441, kRate, 1}},
         {{ZOR_DET_EVENT_ALERT, 1651}},
         30,
         true},
        {"one long block", -40, 30, {{kSilence, kRate * 31, kRate, 1}}, {{ZOR_DET_EVENT_ALERT, 1}}, 31, true},
        {"just below the threshold is silent",
         -40,
         30,
         {{327, kFrames100ms, kRate, 301}},
         {{ZOR_DET_EVENT_ALERT, 301}},
         30,
         true},
        {"just above the threshold is sound", -40, 30, {{328, kFrames100ms, kRate, 400}}, {}, 0, false},
        {"level equal to the threshold is sound (0 dBFS)",
         0,
         1,
         {{-32768, kFrames100ms, kRate, 30}},
         {},
         0,
         false},
        {"level equal to the threshold is sound (-96 dBFS)",
         -96,
         1,
         {{kSilence, kFrames100ms, kRate, 30}},
         {},
         0,
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Assigned in place, so the address registered in SetUp stays valid while block numbers
        // start again at 1.
        Rec = TRecorder{};
        // Needed because configuring keeps the silent count: the first case would otherwise hand
        // its 40 s and its raised alert to the next.
        ASSERT_EQ(Api().DetReset(), ERR_OK);
        ASSERT_EQ(Api().DetConfigure(ZOR_TRUE, c.Threshold, c.Tolerance), ERR_OK);
        for (const TSegment& s : c.Segments)
            FeedBlocks(s.Count, s.Frames, s.Value, s.Rate);
        EXPECT_EQ(Rec.Events, c.Events);
        const TState st = State();
        EXPECT_EQ(st.SilentSeconds, c.SilentSeconds);
        EXPECT_EQ(st.Alert, c.Alert ? ZOR_TRUE : ZOR_FALSE);
    }
}

TEST_F(DetectorTest, EventCarriesTheLevelOfItsBlock)
{
    // Exactly 30.0 s, not yet an alert. The next block raises it at a different level, which shows
    // that the event reports its own block and not the zeros before it.
    FeedBlocks(300, kFrames100ms, kSilence);
    FeedBlocks(1, kFrames100ms, 100); // -50.3 dBFS, still silent
    FeedBlocks(10, kFrames100ms, kSound);
    ASSERT_EQ(Rec.Levels.size(), 2u);
    EXPECT_FLOAT_EQ(Rec.Levels[0], static_cast<float>(20 * std::log10(100 / 32768.0)));
    EXPECT_FLOAT_EQ(Rec.Levels[1], static_cast<float>(20 * std::log10(0.5)));
}

TEST_F(DetectorTest, ReportsWholeSilentSecondsTruncated)
{
    // Still inside the tolerance, and close enough to 30 that rounding instead of truncating would
    // show.
    FeedBlocks(2997, 441, kSilence); // 29.97 s
    EXPECT_EQ(State().SilentSeconds, 29);
    EXPECT_EQ(State().Alert, ZOR_FALSE);
}

TEST_F(DetectorTest, ConfigureChecksBothRangesAtBothEnds)
{
    const std::u16string badTolerance = u"Tempo de tolerância deve estar entre 1 e 86400 segundos.";
    const std::u16string badThreshold = u"Nível limite deve estar entre -96 e 0 dBFS.";
    // The refused values lie just outside each end. NaN has its own row because it compares false
    // with both limits, so a test for "too low or too high" alone would let it through.
    struct TCase {
        int32_t Tolerance;
        float Threshold;
        int32_t Result;
        std::u16string Text;
    } cases[] = {
        {1, -40.0f, ERR_OK, u""},
        {86400, -40.0f, ERR_OK, u""},
        {0, -40.0f, ERR_INVALID_PARAM, badTolerance},
        {86401, -40.0f, ERR_INVALID_PARAM, badTolerance},
        {-5, -40.0f, ERR_INVALID_PARAM, badTolerance},
        {30, -96.0f, ERR_OK, u""},
        {30, 0.0f, ERR_OK, u""},
        {30, -96.1f, ERR_INVALID_PARAM, badThreshold},
        {30, 0.1f, ERR_INVALID_PARAM, badThreshold},
        {30, std::numeric_limits<float>::quiet_NaN(), ERR_INVALID_PARAM, badThreshold},
        {0, 0.1f, ERR_INVALID_PARAM, badTolerance}, // the tolerance is checked first
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Tolerance << " s, " << c.Threshold << " dBFS");
        EXPECT_EQ(Api().DetConfigure(ZOR_TRUE, c.Threshold, c.Tolerance), c.Result);
        int32_t code = 0;
        EXPECT_EQ(LastErrorText(&code), c.Text);
        // ERR_OK is expected right after refused rows too, so a successful configure replaces the
        // error left by the one before.
        EXPECT_EQ(code, c.Result);
    }
}

TEST_F(DetectorTest, FailedConfigureChangesNothing)
{
    ASSERT_EQ(Api().DetConfigure(ZOR_TRUE, -40.0f, 1), ERR_OK);
    FeedBlocks(11, kFrames100ms, kSilence);
    ASSERT_EQ(State().Alert, ZOR_TRUE);
    // Neither the disable nor the new tolerance take effect.
    EXPECT_EQ(Api().DetConfigure(ZOR_FALSE, 0.5f, 60), ERR_INVALID_PARAM);
    EXPECT_EQ(State().Alert, ZOR_TRUE);
    // The tenth block completes 1.0 s and brings the normal event at 21, which a disabled detector
    // would not send.
    FeedBlocks(10, kFrames100ms, kSound);
    EXPECT_EQ(Rec.Events, (std::vector<TEvent>{{ZOR_DET_EVENT_ALERT, 11}, {ZOR_DET_EVENT_NORMAL, 21}}));
    // 1.1 s of silence is enough only under the old tolerance; with 60 s it would take 601 blocks.
    FeedBlocks(11, kFrames100ms, kSilence);
    EXPECT_EQ(Rec.Events.size(), 3u) << "tolerance must still be 1 s";
}

TEST_F(DetectorTest, ReconfiguringKeepsTheCountAndDisablingForgetsItSilently)
{
    FeedBlocks(301, kFrames100ms, kSilence);
    ASSERT_EQ(State().Alert, ZOR_TRUE);
    // The new tolerance is longer than the 30.1 s already counted, yet an alert that is already
    // raised stays raised.
    EXPECT_EQ(Api().DetConfigure(ZOR_TRUE, -30.0f, 60), ERR_OK);
    TState st = State();
    EXPECT_EQ(st.Alert, ZOR_TRUE);
    EXPECT_EQ(st.SilentSeconds, 30);
    EXPECT_EQ(st.Level, -96.0f);

    // Moves the level to about -6 dBFS, so the -96 expected after disabling must come from the
    // disable itself and not from the earlier silence.
    FeedBlocks(1, kFrames100ms, kSound);
    EXPECT_EQ(Api().DetConfigure(ZOR_FALSE, -30.0f, 60), ERR_OK);
    st = State();
    EXPECT_EQ(st.Alert, ZOR_FALSE);
    EXPECT_EQ(st.SilentSeconds, 0);
    EXPECT_EQ(st.Level, -96.0f);
    EXPECT_EQ(Rec.Events, (std::vector<TEvent>{{ZOR_DET_EVENT_ALERT, 301}})) << "no event 2 on disable";

    // Disabled: the level is still measured, nothing is counted or sent.
    FeedBlocks(400, kFrames100ms, kSilence);
    FeedBlocks(1, kFrames100ms, kSound);
    st = State();
    EXPECT_FLOAT_EQ(st.Level, static_cast<float>(20 * std::log10(0.5)));
    EXPECT_EQ(st.SilentSeconds, 0);
    EXPECT_EQ(st.Alert, ZOR_FALSE);
    EXPECT_EQ(Rec.Events.size(), 1u);
}

TEST_F(DetectorTest, ResetForgetsAlertWithoutEvent)
{
    FeedBlocks(305, kFrames100ms, kSilence);
    // Leaves 0.1 s of recovery pending when the reset comes.
    FeedBlocks(1, kFrames100ms, kSound);
    ASSERT_EQ(Api().DetReset(), ERR_OK);
    const TState st = State();
    EXPECT_EQ(st.Alert, ZOR_FALSE);
    EXPECT_EQ(st.SilentSeconds, 0);
    EXPECT_EQ(st.Level, -96.0f);
    // Recovery time was forgotten too: nine more sound blocks do not complete a second.
    FeedBlocks(299, kFrames100ms, kSilence);
    // Had the earlier 0.1 s survived, these 0.9 s would complete a second and erase the 299 silent
    // blocks. Instead the next two bring the count to 301, at block 306 + 299 + 9 + 2 = 616.
    FeedBlocks(9, kFrames100ms, kSound);
    FeedBlocks(2, kFrames100ms, kSilence);
    EXPECT_EQ(Rec.Events, (std::vector<TEvent>{{ZOR_DET_EVENT_ALERT, 301}, {ZOR_DET_EVENT_ALERT, 616}}));
}

TEST_F(DetectorTest, RefusesFormatsOtherThan16Bit)
{
    const std::u16string refused = u"Formato PCM não suportado pelo detector (esperado 16-bit).";
    const std::vector<int16_t> pcm = Block(100, kSound);
    // Missing data is accepted before the format is looked at, hence ERR_OK for the first two
    // rows. The 400 bytes are the 100 stereo frames of pcm.
    struct TCase {
        const char* Name;
        const void* Data;
        uint32_t ByteLen;
        uint16_t Rate, Channels, Bits;
        int32_t Result;
    } cases[] = {
        {"null data, bad format", nullptr, 400, 0, 0, 8, ERR_OK},
        {"zero length, bad format", pcm.data(), 0, 0, 0, 24, ERR_OK},
        {"8-bit", pcm.data(), 400, kRate, 2, 8, ERR_INVALID_PARAM},
        {"24-bit", pcm.data(), 400, kRate, 2, 24, ERR_INVALID_PARAM},
        {"zero rate", pcm.data(), 400, 0, 2, 16, ERR_INVALID_PARAM},
        {"zero channels", pcm.data(), 400, kRate, 0, 16, ERR_INVALID_PARAM},
        {"less than one stereo frame", pcm.data(), 2, kRate, 2, 16, ERR_OK},
        {"one odd byte", pcm.data(), 1, kRate, 1, 16, ERR_OK},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Api().DetReset(), ERR_OK); // clears the last error, level -96
        EXPECT_EQ(Api().DetProcessPcm(c.Data, c.ByteLen, c.Rate, c.Channels, c.Bits), c.Result);
        int32_t code = 0;
        EXPECT_EQ(LastErrorText(&code), c.Result ? refused : u"");
        EXPECT_EQ(code, c.Result);
        // pcm would measure about -6 dBFS, so -96 shows the call left the level alone. That
        // includes input shorter than one frame, although a partial frame after whole ones does
        // count.
        EXPECT_EQ(State().Level, -96.0f) << "state unchanged";
    }
    // A successful block does not clear the last error.
    ASSERT_EQ(Api().DetProcessPcm(pcm.data(), 400, kRate, 2, 8), ERR_INVALID_PARAM);
    ASSERT_EQ(Feed(pcm), ERR_OK);
    int32_t code = 0;
    EXPECT_EQ(LastErrorText(&code), refused);
    EXPECT_EQ(code, ERR_INVALID_PARAM);
}

TEST_F(DetectorTest, WorksWithoutCallback)
{
    // Replaces the recorder set in SetUp. A null function turns events off even with user data
    // given, while the alert state goes on changing.
    ASSERT_EQ(Api().DetSetEventCallback(nullptr, &Rec), ERR_OK);
    FeedBlocks(301, kFrames100ms, kSilence);
    EXPECT_EQ(State().Alert, ZOR_TRUE);
    FeedBlocks(10, kFrames100ms, kSound);
    EXPECT_EQ(State().Alert, ZOR_FALSE);
    EXPECT_TRUE(Rec.Events.empty());
}

// The callback runs outside the module's lock, so it may call back in.
struct TReentrant {
    std::vector<TState> Seen;
    static void Callback(int32_t Code, float, void* UserData)
    {
        auto* self = static_cast<TReentrant*>(UserData);
        TState s{};
        Api().DetGetState(&s.Level, &s.SilentSeconds, &s.Alert);
        // Stored before the reset below, so it shows the state as the alert was raised, with the
        // triggering block already counted.
        self->Seen.push_back(s);
        if (Code == ZOR_DET_EVENT_ALERT) {
            Api().DetReset();
            Api().DetConfigure(ZOR_TRUE, -40.0f, 2);
        }
    }
};

TEST_F(DetectorTest, CallbackMayCallBackIntoTheModule)
{
    // Destroyed when the test body ends, before TearDown unregisters it, so no block may be fed in
    // between.
    TReentrant re;
    ASSERT_EQ(Api().DetSetEventCallback(&TReentrant::Callback, &re), ERR_OK);
    FeedBlocks(301, kFrames100ms, kSilence);
    ASSERT_EQ(re.Seen.size(), 1u);
    EXPECT_EQ(re.Seen[0].Alert, ZOR_TRUE);
    EXPECT_EQ(re.Seen[0].SilentSeconds, 30);
    EXPECT_EQ(State().Alert, ZOR_FALSE) << "reset from inside the callback";
    // 2.1 s, just past the tolerance set inside the callback; under the old 30 s no second event
    // would come.
    FeedBlocks(21, kFrames100ms, kSilence); // new tolerance of 2 s
    EXPECT_EQ(re.Seen.size(), 2u);
}

// Capture thread feeding while another thread reconfigures and polls (run under TSan too).
TEST_F(DetectorTest, ToleratesConcurrentControlCalls)
{
    std::atomic<bool> stop{false};
    std::atomic<int> events{0};
    // The lambda captures nothing, since only then does it convert to a plain function pointer;
    // the counter travels as user data.
    ASSERT_EQ(Api().DetSetEventCallback(
                  [](int32_t, float, void* UserData) {
                      static_cast<std::atomic<int>*>(UserData)->fetch_add(1);
                  },
                  &events),
              0);
    ASSERT_EQ(Api().DetConfigure(ZOR_TRUE, -40.0f, 1), ERR_OK);
    std::thread control([&] {
        int i = 0;
        while (!stop.load()) {
            TState s{};
            Api().DetGetState(&s.Level, &s.SilentSeconds, &s.Alert);
            // The tolerance cycles through 3, 2 and 1 s (i = 50, 100, 150). Resets come every 97
            // turns, so the two calls seldom fall in the same turn.
            if (++i % 50 == 0)
                Api().DetConfigure(ZOR_TRUE, -40.0f, 1 + i % 3);
            if (i % 97 == 0)
                Api().DetReset();
            std::this_thread::yield();
        }
    });
    const auto silent = Block(441, kSilence);
    const auto sound = Block(441, kSound);
    // 250 blocks of 10 ms alternate 2.5 s of silence with 2.5 s of sound, long enough to raise and
    // clear alerts between resets. How many depends on thread timing, so that number isn't
    // checked.
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(Feed((i / 250) % 2 ? sound : silent), ERR_OK);
    stop = true;
    // After the join no other thread can reset or reconfigure, which makes the exact count below
    // possible.
    control.join();
    // Still consistent afterwards.
    const int before = events.load();
    ASSERT_EQ(Api().DetConfigure(ZOR_TRUE, -40.0f, 1), ERR_OK);
    ASSERT_EQ(Api().DetReset(), ERR_OK);
    // 101 blocks of 10 ms are 1.01 s, just past the 1 s tolerance, so exactly one more event is
    // due.
    for (int i = 0; i < 101; ++i)
        ASSERT_EQ(Feed(silent), ERR_OK);
    EXPECT_EQ(events.load(), before + 1);
    // The counter is local to this test, so it is unregistered here, while it still exists.
    Api().DetSetEventCallback(nullptr, nullptr);
}

} // namespace
