// ZOR_Loudness as the program drives it: one line per finished recording in its folder's
// loudness.csv, with the decimal comma and the standard's figures; the k-th segment with the
// k-th file whatever the order the events and the audio arrive in; no line for a file the
// recorder removed; a recorder that failed keeps what it wrote; audio the ring had to drop
// still counts towards the files; a folder that refuses the record is reported once and
// caught up; the display values; the exports' checks.
#include <regex>

#include "uLoudnessHarness.h"

namespace {

constexpr uint32_t kRate = TLoudnessHarness::Rate;

class LoudnessModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LoudApi().LoudConfigure(-40.0f), ERR_OK);
        ASSERT_EQ(TLoudnessHarness::Configure(0, true, 1), ERR_OK);
        ASSERT_EQ(TLoudnessHarness::Configure(1, false, 5), ERR_OK);
        ASSERT_EQ(TLoudnessHarness::Configure(2, false, 5), ERR_OK);
    }
    TLoudnessHarness H;
};

TEST_F(LoudnessModule, EveryFinishedRecordingGetsItsLineWithTheDecimalComma)
{
    // REC 1 cuts every minute, REC 2 every two: 75 s give REC 1 two files, REC 2 one.
    ASSERT_EQ(TLoudnessHarness::Configure(1, true, 2), ERR_OK);
    ASSERT_EQ(LoudApi().LoudStart(kRate, 2, 16), ERR_OK);
    const std::string a = H.Open(0, "2025-03-07_14-05-09.mp3");
    const std::string c = H.Open(1, "2025-03-07_14-05-09.mp3");
    H.Push(MakeTones({{-23, 60}}));
    H.Close(0, a);
    const std::string b = H.Open(0, "2025-03-07_14-06-09.mp3");
    // Ten seconds at -20 dBFS, five of silence.
    H.Push(MakeTones({{-20, 10}, {-INFINITY, 5}}));
    // A stop: the recorders close their files, then the record is stopped.
    H.Close(0, b);
    H.Close(1, c);
    ASSERT_EQ(LoudApi().LoudStop(), ERR_OK);

    const std::vector<std::string> rec1 = H.CsvLines(0);
    ASSERT_EQ(rec1.size(), 3u);
    EXPECT_EQ(rec1[0] + "\n", ZOR_LOUDNESS_CSV_HEADER);
    const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    struct TExpected {
        std::string Line, File, Duration;
        double Lufs, Lra, Peak, Momentary, Silent;
    };
    const std::vector<TExpected> expected = {
        {rec1[1], "2025-03-07_14-05-09.mp3", "60,000", -23.0, 0.0, -23.0, -23.0, 0.0},
        // The fade into silence widens the range a little: not checked.
        {rec1[2], "2025-03-07_14-06-09.mp3", "15,000", -20.0, NAN, -20.0, -20.0, 5.0},
        // 60 s at -23 and 10 s at -20 (the silence is gated out): -22.42 LUFS, 3 LU.
        {H.CsvLines(1).at(1), "2025-03-07_14-05-09.mp3", "75,000", -22.42, 3.0, -20.0, -20.0, 5.0},
    };
    for (const TExpected& e : expected) {
        SCOPED_TRACE(e.Line);
        const std::vector<std::string> f = Fields(e.Line);
        ASSERT_EQ(f.size(), 8u);
        EXPECT_EQ(f[0], e.File);
        EXPECT_TRUE(std::regex_match(f[1], stamp));
        EXPECT_EQ(f[2], e.Duration);
        EXPECT_NEAR(CommaNumber(f[3]), e.Lufs, 0.1);
        if (!std::isnan(e.Lra)) {
            EXPECT_NEAR(CommaNumber(f[4]), e.Lra, 0.1);
        }
        EXPECT_NEAR(CommaNumber(f[5]), e.Peak, 0.2);
        EXPECT_NEAR(CommaNumber(f[6]), e.Momentary, 0.1);
        EXPECT_NEAR(CommaNumber(f[7]), e.Silent, 0.05);
    }
    EXPECT_EQ(H.CsvLines(1).size(), 2u);
    EXPECT_TRUE(H.Events().empty());
}

TEST_F(LoudnessModule, SegmentsMeetTheirFilesWhateverArrivesFirstAndRemovedFilesGetNoLine)
{
    ASSERT_EQ(LoudApi().LoudStart(kRate, 2, 16), ERR_OK);
    // The writer ran ahead: both files opened and closed before any audio was measured.
    const std::string a = H.Open(0, "a.mp3");
    H.Close(0, a);
    const std::string b = H.Open(0, "b.mp3");
    H.Close(0, b);
    // A file the recorder removed at its close (it held no whole frame), one that went before
    // its close, and one after them both.
    const std::string c = H.Open(0, "c.mp3");
    H.Discard(0, c);
    const std::string d = H.Open(0, "d.mp3");
    std::filesystem::remove(d);
    H.Close(0, d);
    const std::string e = H.Open(0, "e.mp3");
    H.Close(0, e);
    H.Push(MakeTones({{-23, 60}, {-30, 60}, {-20, 60}, {-20, 60}, {-14, 1}}));
    ASSERT_EQ(LoudApi().LoudStop(), ERR_OK);
    const std::vector<std::string> lines = H.CsvLines(0);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Fields(lines[1])[0], "a.mp3");
    EXPECT_NEAR(CommaNumber(Fields(lines[1])[3]), -23.0, 0.1);
    EXPECT_EQ(Fields(lines[2])[0], "b.mp3");
    EXPECT_NEAR(CommaNumber(Fields(lines[2])[3]), -30.0, 0.1);
    EXPECT_EQ(Fields(lines[3])[0], "e.mp3");
    EXPECT_NEAR(CommaNumber(Fields(lines[3])[3]), -14.0, 0.1);
}

TEST_F(LoudnessModule, AFailedRecorderKeepsTheLineOfWhatItWrote)
{
    ASSERT_EQ(TLoudnessHarness::Configure(1, true, 1), ERR_OK);
    ASSERT_EQ(LoudApi().LoudStart(kRate, 2, 16), ERR_OK);
    const std::string a = H.Open(0, "a.mp3");
    const std::string b = H.Open(1, "b.mp3");
    H.Push(MakeTones({{-23, 10}}));
    // REC 2's writer fails: its file is closed, then the error; it writes nothing more.
    H.Close(1, b);
    H.Fatal(1);
    H.Push(MakeTones({{-23, 55}}));
    H.Close(0, a);
    const std::string a2 = H.Open(0, "a2.mp3");
    H.Close(0, a2);
    ASSERT_EQ(LoudApi().LoudStop(), ERR_OK);
    const std::vector<std::string> rec2 = H.CsvLines(1);
    ASSERT_EQ(rec2.size(), 2u);
    const double seconds = CommaNumber(Fields(rec2[1])[2]);
    EXPECT_GE(seconds, 10.0);
    EXPECT_LT(seconds, 60.0);
    ASSERT_EQ(H.CsvLines(0).size(), 3u);
    EXPECT_EQ(Fields(H.CsvLines(0)[2])[2], "5,000");
}

TEST_F(LoudnessModule, AudioTheRingDroppedStillCountsTowardsTheFiles)
{
    ASSERT_EQ(LoudApi().LoudStart(kRate, 2, 16), ERR_OK);
    const std::string a = H.Open(0, "a.mp3");
    // Two minutes at once: far more than the ring holds while the thread measures.
    const std::vector<int16_t> pcm = MakeTones({{-23, 120}});
    H.Push(pcm, false);
    H.Close(0, a);
    const std::string b = H.Open(0, "b.mp3");
    H.Close(0, b);
    ASSERT_EQ(LoudApi().LoudStop(), ERR_OK);
    const std::vector<std::string> lines = H.CsvLines(0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Fields(lines[1])[2], "60,000");
    EXPECT_EQ(Fields(lines[2])[2], "60,000");
    const std::vector<TLoudEvent> events = H.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].Code, ZOR_LOUD_EVENT_AUDIO_UNMEASURED);
    EXPECT_NE(events[0].Text.find("sem medição"), std::string::npos) << events[0].Text;
}

TEST_F(LoudnessModule, AFolderThatRefusesTheRecordIsReportedOnceAndCaughtUp)
{
    // A folder where the record's file should be: every append fails (EISDIR).
    std::filesystem::create_directory(H.Csv(0));
    ASSERT_EQ(LoudApi().LoudStart(kRate, 2, 16), ERR_OK);
    const std::string a = H.Open(0, "a.mp3");
    H.Push(MakeTones({{-23, 60}}));
    H.Close(0, a);
    const std::string b = H.Open(0, "b.mp3");
    H.Push(MakeTones({{-23, 1}}));
    H.Close(0, b);
    ASSERT_EQ(LoudApi().LoudStop(), ERR_OK);
    std::vector<TLoudEvent> events = H.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Slot, 0);
    EXPECT_EQ(events[0].Code, ZOR_LOUD_EVENT_RECORD_FAILED);
    EXPECT_EQ(events[0].Error, EISDIR);
    EXPECT_NE(events[0].Text.find("REC 1: falha ao gravar o registro de loudness"), std::string::npos)
        << events[0].Text;

    // The folder takes it again: the next recording's line brings the kept ones along.
    std::filesystem::remove(H.Csv(0));
    H.NewRun();
    ASSERT_EQ(LoudApi().LoudStart(kRate, 2, 16), ERR_OK);
    const std::string c = H.Open(0, "c.mp3");
    H.Push(MakeTones({{-23, 1}}));
    H.Close(0, c);
    ASSERT_EQ(LoudApi().LoudStop(), ERR_OK);
    const std::vector<std::string> lines = H.CsvLines(0);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Fields(lines[1])[0], "a.mp3");
    EXPECT_EQ(Fields(lines[2])[0], "b.mp3");
    EXPECT_EQ(Fields(lines[3])[0], "c.mp3");
    events = H.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].Code, ZOR_LOUD_EVENT_RECORD_RESUMED);
    EXPECT_NE(events[1].Text.find("3 linha(s)"), std::string::npos) << events[1].Text;
}

TEST_F(LoudnessModule, DisplayFollowsTheMeasurement)
{
    ZORBool measuring = ZOR_TRUE;
    float shortTerm = 0, segment = 0;
    ASSERT_EQ(LoudApi().LoudGetState(&measuring, &shortTerm, &segment, nullptr), ERR_OK);
    EXPECT_EQ(measuring, ZOR_FALSE);
    EXPECT_TRUE(std::isinf(shortTerm));
    ASSERT_EQ(LoudApi().LoudStart(kRate, 2, 16), ERR_OK);
    H.Push(MakeTones({{-20, 5}}));
    ASSERT_TRUE(H.Drain());
    ASSERT_EQ(LoudApi().LoudGetState(&measuring, &shortTerm, &segment, nullptr), ERR_OK);
    EXPECT_EQ(measuring, ZOR_TRUE);
    EXPECT_NEAR(shortTerm, -20.0, 0.1);
    EXPECT_NEAR(segment, -20.0, 0.1);
    ASSERT_EQ(LoudApi().LoudStop(), ERR_OK);
    ASSERT_EQ(LoudApi().LoudGetState(&measuring, &shortTerm, &segment, nullptr), ERR_OK);
    EXPECT_EQ(measuring, ZOR_FALSE);
    EXPECT_TRUE(std::isinf(segment));
}

std::u16string LastError(int32_t& Code)
{
    char16_t buffer[512] = {};
    Code = LoudApi().LoudGetLastError(buffer, 512);
    return buffer;
}

TEST_F(LoudnessModule, ExportsRefuseWhatTheRecorderAndTheDetectorRefuse)
{
    TZORRecorderConfig config{};
    config.StructSize = sizeof config;
    config.SplitMinutes = 5;
    TZORRecorderConfig shortRecord = config;
    shortRecord.StructSize = 1055;
    TZORRecorderConfig zeroMinutes = config;
    zeroMinutes.SplitMinutes = 0;
    TZORRecorderConfig tooLong = config;
    tooLong.SplitMinutes = 61;
    const struct {
        const char* What;
        std::function<int32_t()> Call;
        int32_t Code;
        std::u16string Text;
    } cases[] = {
        {"slot 3", [&] { return LoudApi().LoudConfigureSlot(3, &config); }, ERR_RECORDER_SLOT_INVALID,
         u"Índice de gravador inválido (0..2)."},
        {"record size", [&] { return LoudApi().LoudConfigureSlot(1, &shortRecord); }, ERR_INVALID_PARAM,
         u"Tamanho da estrutura TZORRecorderConfig inválido."},
        {"no record", [&] { return LoudApi().LoudConfigureSlot(1, nullptr); }, ERR_INVALID_PARAM,
         u"Tamanho da estrutura TZORRecorderConfig inválido."},
        {"0 minutes", [&] { return LoudApi().LoudConfigureSlot(1, &zeroMinutes); }, ERR_INVALID_PARAM,
         u"Tempo de divisão deve ser entre 1 e 60 minutos."},
        {"61 minutes", [&] { return LoudApi().LoudConfigureSlot(1, &tooLong); }, ERR_INVALID_PARAM,
         u"Tempo de divisão deve ser entre 1 e 60 minutos."},
        {"threshold NaN", [] { return LoudApi().LoudConfigure(NAN); }, ERR_INVALID_PARAM,
         u"Nível limite deve estar entre -96 e 0 dBFS."},
        {"threshold -96.1", [] { return LoudApi().LoudConfigure(-96.1f); }, ERR_INVALID_PARAM,
         u"Nível limite deve estar entre -96 e 0 dBFS."},
        {"24 bits", [] { return LoudApi().LoudStart(kRate, 2, 24); }, ERR_INVALID_PARAM,
         u"Formato PCM não suportado pelo registro de loudness (esperado 16 bits, 1 ou 2 canais)."},
        {"3 channels", [] { return LoudApi().LoudStart(kRate, 3, 16); }, ERR_INVALID_PARAM,
         u"Formato PCM não suportado pelo registro de loudness (esperado 16 bits, 1 ou 2 canais)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(c.Call(), c.Code);
        int32_t code = 0;
        EXPECT_EQ(LastError(code), c.Text);
        EXPECT_EQ(code, c.Code);
    }
    // Both ends of the threshold's range are taken, and a stop needs no start.
    EXPECT_EQ(LoudApi().LoudConfigure(-96.0f), ERR_OK);
    EXPECT_EQ(LoudApi().LoudConfigure(0.0f), ERR_OK);
    EXPECT_EQ(LoudApi().LoudStop(), ERR_OK);
    ASSERT_EQ(LoudApi().LoudStart(kRate, 2, 16), ERR_OK);
    EXPECT_EQ(LoudApi().LoudStart(kRate, 2, 16), ERR_ALREADY_INITIALIZED);
    EXPECT_EQ(LoudApi().LoudStop(), ERR_OK);
    int32_t code = -1;
    EXPECT_EQ(LastError(code), u"");
    EXPECT_EQ(code, ERR_OK);
}

} // namespace
