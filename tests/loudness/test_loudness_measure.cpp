// The segmented measurement against EBU Tech 3341 / 3342 style signals: integrated loudness,
// loudness range, true peak and maximum momentary loudness within 0.1 LU / 0.2 dB of the
// standard's values, with the true peak measured in the segment's own meter and taken over
// from the first recorder's meter (another segment length); segments cut by frame count exactly;
// silence counted by the detector's threshold; the display values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <ebur128.h>

#include "uLoudnessMeasure.h"
#include "uTestSignals.h"

namespace {

constexpr uint32_t kRate = 44100;

struct TSegments {
    std::vector<std::vector<TLoudnessFigures>> BySlot =
        std::vector<std::vector<TLoudnessFigures>>(kLoudnessSlots);
};

// Feeds Pcm in blocks of BlockFrames (odd on purpose: no block meets a boundary by itself).
TSegments Measure(const TMeasureSettings& Settings, const std::vector<int16_t>& Pcm,
                  size_t BlockFrames = 1234)
{
    TSegments out;
    TLoudnessMeasure measure(Settings, [&](int32_t Slot, const TLoudnessFigures& F) {
        out.BySlot[static_cast<size_t>(Slot)].push_back(F);
    });
    const size_t frames = Pcm.size() / 2;
    for (size_t at = 0; at < frames; at += BlockFrames)
        measure.Add(Pcm.data() + 2 * at, std::min(BlockFrames, frames - at));
    measure.Finish();
    return out;
}

// The signal as one segment of REC 1, or (TakenPeak) as one of REC 3, whose length differs
// from REC 1's so that REC 3's true peak comes from REC 1's meter.
TMeasureSettings OneSegmentOf(size_t Frames, bool TakenPeak)
{
    TMeasureSettings s;
    s.SegmentFrames[0] = static_cast<int64_t>(Frames) + (TakenPeak ? 1 : 0);
    if (TakenPeak)
        s.SegmentFrames[2] = static_cast<int64_t>(Frames);
    return s;
}

size_t SlotOf(bool TakenPeak)
{
    return TakenPeak ? 2 : 0;
}

struct TStandardCase {
    const char* Name;
    std::vector<TTonePiece> Signal;
    double Lufs, Lra, TruePeak, MomentaryMax;
};

const std::vector<TStandardCase>& StandardCases()
{
    static const std::vector<TStandardCase> cases = {
        // EBU Tech 3341: stereo 1 kHz sines.
        {"1 kHz at -23 dBFS", {{-23, 20}}, -23.0, 0.0, -23.0, -23.0},
        {"1 kHz at -20 dBFS", {{-20, 20}}, -20.0, 0.0, -20.0, -20.0},
        {"3341 case 3: -36, -23, -36", {{-36, 10}, {-23, 60}, {-36, 10}}, -23.0, 13.0, -23.0, -23.0},
        {"3341 case 5: -26, -20, -26", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23.0, 6.0, -20.0, -20.0},
        // EBU Tech 3342: the two-level and five-level range sequences.
        {"3342 case 1: -20, -30", {{-20, 20}, {-30, 20}}, -22.59, 10.0, -20.0, -20.0},
        {"3342 case 2: -20, -15", {{-20, 20}, {-15, 20}}, -16.81, 5.0, -15.0, -15.0},
        {"3342 case 3: -40, -20", {{-40, 20}, {-20, 20}}, -20.02, 20.0, -20.0, -20.0},
        {"3342 case 4: -50, -35, -20, -35, -50",
         {{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}},
         -24.49,
         15.0,
         -20.0,
         -20.0},
    };
    return cases;
}

TEST(LoudnessMeasure, StandardSignalsGiveTheStandardsFigures)
{
    for (const TStandardCase& c : StandardCases())
        // A peak taken from another meter changes only where the true peak comes from: the
        // two sines show it.
        for (bool taken : {false, true}) {
            if (taken && c.Signal.size() > 1)
                continue;
            SCOPED_TRACE(std::string(c.Name) + (taken ? ", peak from REC 1's meter" : ", own peak meter"));
            const std::vector<int16_t> pcm = MakeTones(c.Signal);
            const TSegments s = Measure(OneSegmentOf(pcm.size() / 2, taken), pcm);
            ASSERT_EQ(s.BySlot[SlotOf(taken)].size(), 1u);
            const TLoudnessFigures& f = s.BySlot[SlotOf(taken)][0];
            EXPECT_EQ(f.Frames, static_cast<int64_t>(pcm.size() / 2));
            EXPECT_NEAR(f.IntegratedLufs, c.Lufs, 0.1);
            EXPECT_NEAR(f.RangeLu, c.Lra, 0.1);
            EXPECT_NEAR(f.TruePeakDbtp, c.TruePeak, 0.2);
            EXPECT_NEAR(f.MomentaryMaxLufs, c.MomentaryMax, 0.1);
        }
}

TEST(LoudnessMeasure, TruePeakSeesTheInterSamplePeakThatSamplesMiss)
{
    // A quarter of the sample rate at 45 degrees: every sample lands 3 dB below the crest.
    for (double crest : {-6.02, -0.5}) {
        SCOPED_TRACE(crest);
        const std::vector<int16_t> pcm = MakeTones({{crest, 5, kRate / 4.0, M_PI / 4}});
        EXPECT_NEAR(SamplePeakDbfs(pcm), crest - 3.01, 0.05);
        for (bool taken : {false, true}) {
            const TSegments s = Measure(OneSegmentOf(pcm.size() / 2, taken), pcm);
            ASSERT_EQ(s.BySlot[SlotOf(taken)].size(), 1u);
            EXPECT_NEAR(s.BySlot[SlotOf(taken)][0].TruePeakDbtp, crest, 0.2) << taken;
        }
    }
}

TEST(LoudnessMeasure, SegmentsFollowTheRecordersFramesAndHoldOnlyTheirOwnAudio)
{
    // Each second its own level, second 5 digital silence; REC 1 cuts every 2 s, REC 3 every
    // 3 s, REC 2 does not record.
    std::vector<TTonePiece> pieces;
    for (int second = 0; second < 7; ++second)
        pieces.push_back({second == 5 ? -INFINITY : -20.0 - second, 1});
    const std::vector<int16_t> pcm = MakeTones(pieces);
    TMeasureSettings settings;
    settings.SegmentFrames = {2 * kRate, 0, 3 * kRate};
    const TSegments s = Measure(settings, pcm);

    ASSERT_EQ(s.BySlot[0].size(), 4u);
    ASSERT_TRUE(s.BySlot[1].empty());
    ASSERT_EQ(s.BySlot[2].size(), 3u);
    const int64_t second = kRate;
    const std::vector<int64_t> rec1 = {2 * second, 2 * second, 2 * second, second};
    const std::vector<int64_t> rec3 = {3 * second, 3 * second, second};
    for (size_t i = 0; i < rec1.size(); ++i)
        EXPECT_EQ(s.BySlot[0][i].Frames, rec1[i]) << i;
    for (size_t i = 0; i < rec3.size(); ++i)
        EXPECT_EQ(s.BySlot[2][i].Frames, rec3[i]) << i;
    // Peaks: each segment's loudest second is its first.
    EXPECT_NEAR(s.BySlot[0][1].TruePeakDbtp, -22.0, 0.2);
    EXPECT_NEAR(s.BySlot[0][3].TruePeakDbtp, -26.0, 0.2);
    EXPECT_NEAR(s.BySlot[2][1].TruePeakDbtp, -23.0, 0.2);
    // The silent second belongs to REC 1's third segment and REC 3's second one.
    EXPECT_DOUBLE_EQ(s.BySlot[0][2].SilentSeconds, 1.0);
    EXPECT_DOUBLE_EQ(s.BySlot[2][1].SilentSeconds, 1.0);
    for (size_t i : {0u, 1u, 3u})
        EXPECT_DOUBLE_EQ(s.BySlot[0][i].SilentSeconds, 0.0) << i;
    // A segment of one steady second measures that second's level.
    EXPECT_NEAR(s.BySlot[0][3].IntegratedLufs, -26.0, 0.1);
}

TEST(LoudnessMeasure, SilenceIsCountedByTheDetectorsThresholdAndSilenceHasNoLoudness)
{
    // 1 s at -30, 2 s at -50, 1 s at -45 dBFS peak (RMS 3 dB lower), then 2 s of zeros.
    const std::vector<int16_t> pcm = MakeTones({{-30, 1}, {-50, 2}, {-45, 1}, {-INFINITY, 2}});
    TMeasureSettings settings = OneSegmentOf(pcm.size() / 2, false);
    const struct {
        float Threshold;
        double Silent;
    } cases[] = {{-40.0f, 5.0}, {-50.0f, 4.0}, {-20.0f, 6.0}, {-96.0f, 0.0}};
    for (const auto& c : cases) {
        settings.SilenceThresholdDbfs = c.Threshold;
        const TSegments s = Measure(settings, pcm);
        ASSERT_EQ(s.BySlot[0].size(), 1u);
        EXPECT_NEAR(s.BySlot[0][0].SilentSeconds, c.Silent, 1e-9) << c.Threshold;
    }
    // Digital silence alone: nothing passes the gates, no peak, no momentary value.
    const std::vector<int16_t> zeros = MakeTones({{-INFINITY, 3}});
    const TSegments s = Measure(OneSegmentOf(zeros.size() / 2, false), zeros);
    ASSERT_EQ(s.BySlot[0].size(), 1u);
    EXPECT_TRUE(std::isinf(s.BySlot[0][0].IntegratedLufs) && s.BySlot[0][0].IntegratedLufs < 0);
    EXPECT_TRUE(std::isinf(s.BySlot[0][0].TruePeakDbtp) && s.BySlot[0][0].TruePeakDbtp < 0);
    EXPECT_TRUE(std::isinf(s.BySlot[0][0].MomentaryMaxLufs) && s.BySlot[0][0].MomentaryMaxLufs < 0);
    EXPECT_EQ(s.BySlot[0][0].RangeLu, 0.0);
    EXPECT_DOUBLE_EQ(s.BySlot[0][0].SilentSeconds, 3.0);
}

TEST(LoudnessMeasure, UnmeasuredFramesStillMakeUpTheSegments)
{
    const std::vector<int16_t> pcm = MakeTones({{-23, 1}});
    TMeasureSettings settings;
    settings.SegmentFrames[0] = 2 * kRate;
    std::vector<TLoudnessFigures> done;
    TLoudnessMeasure measure(settings, [&](int32_t, const TLoudnessFigures& F) { done.push_back(F); });
    measure.Add(pcm.data(), kRate);
    measure.Skip(kRate + kRate / 2); // across the boundary
    measure.Add(pcm.data(), kRate / 2);
    measure.Finish();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].Frames, 2 * kRate);
    EXPECT_EQ(done[1].Frames, kRate);
    EXPECT_NEAR(done[0].IntegratedLufs, -23.0, 0.1);
    // A gap is not silence.
    EXPECT_EQ(done[0].SilentSeconds, 0.0);
    EXPECT_EQ(done[1].SilentSeconds, 0.0);
}

TEST(LoudnessMeasure, DisplayShowsShortTermAcrossBoundariesAndTheSegmentSoFar)
{
    const std::vector<int16_t> pcm = MakeTones({{-23, 14}});
    TMeasureSettings settings;
    settings.SegmentFrames = {4 * kRate, 5 * kRate, 0};
    int segments = 0;
    TLoudnessMeasure measure(settings, [&](int32_t Slot, const TLoudnessFigures&) { segments += Slot == 0; });
    EXPECT_TRUE(std::isinf(measure.ShortTerm()));
    const size_t block = kRate / 10;
    for (size_t at = 0; at + block <= pcm.size() / 2; at += block) {
        measure.Add(pcm.data() + 2 * at, block);
        const double seconds = static_cast<double>(at + block) / kRate;
        // Once 3 s are in, the last 3 s are always a steady -23, even just after a boundary.
        if (seconds >= 3.0) {
            ASSERT_NEAR(measure.ShortTerm(), -23.0, 0.1) << seconds;
        }
        // The segment's integrated value is refreshed every second of it.
        const double inSegment = std::fmod(seconds, 4.0);
        if (inSegment >= 1.0) {
            ASSERT_NEAR(measure.SegmentIntegrated(), -23.0, 0.1) << seconds;
        }
    }
    EXPECT_EQ(segments, 3);
}

TEST(LoudnessMeasure, SoFarGivesARecordersSegmentUpToNow)
{
    const std::vector<int16_t> pcm = MakeTones({{-20, 3}});
    TMeasureSettings settings;
    settings.SegmentFrames[1] = 60 * kRate;
    TLoudnessMeasure measure(settings, [](int32_t, const TLoudnessFigures&) { FAIL() << "no segment ends"; });
    measure.Add(pcm.data(), pcm.size() / 2);
    const TLoudnessFigures f = measure.SoFar(1);
    EXPECT_EQ(f.Frames, 3 * kRate);
    EXPECT_NEAR(f.IntegratedLufs, -20.0, 0.1);
    EXPECT_EQ(measure.SoFar(0).Frames, 0);
}

} // namespace

namespace {

// The library's own 400 ms and 3 s readings, every 100 ms of one continuous state.
struct TReference {
    ebur128_state* State = ebur128_init(2, kRate, EBUR128_MODE_S);
    ~TReference() { ebur128_destroy(&State); }
    double Momentary()
    {
        double v = 0;
        ebur128_loudness_momentary(State, &v);
        return v;
    }
    double ShortTerm()
    {
        double v = 0;
        ebur128_loudness_shortterm(State, &v);
        return v;
    }
};

TEST(LoudnessMeasure, MomentaryAndShortTermAreTheLibrarysOwnReadings)
{
    // Levels and kinds that change every 700 ms; REC 1 cuts every 10 s.
    std::vector<TTonePiece> pieces;
    for (int i = 0; i < 30; ++i)
        pieces.push_back({-14.0 - (i * 7) % 25, 0.7, 200.0 + 150.0 * (i % 5)});
    const std::vector<int16_t> pcm = MakeTones(pieces);
    TMeasureSettings settings;
    settings.SegmentFrames[0] = 10 * kRate;
    std::vector<double> momentaryMax;
    TLoudnessMeasure measure(
        settings, [&](int32_t, const TLoudnessFigures& F) { momentaryMax.push_back(F.MomentaryMaxLufs); });
    TReference reference;
    double expectedMax = -HUGE_VAL;
    const size_t block = kRate / 10;
    for (size_t at = 0, n = 1; at + block <= pcm.size() / 2; at += block, ++n) {
        measure.Add(pcm.data() + 2 * at, block);
        ebur128_add_frames_short(reference.State, pcm.data() + 2 * at, block);
        // The short-term value runs on across the boundaries (where the new segment's
        // meter starts its filters afresh: a millionth of a LU).
        if (n >= 30) {
            ASSERT_NEAR(measure.ShortTerm(), reference.ShortTerm(), 1e-4) << n;
        }
        // The segment's momentary values: only windows inside it.
        const size_t inSegment = (n - 1) % 100 + 1;
        if (inSegment >= 4)
            expectedMax = std::max(expectedMax, reference.Momentary());
        if (inSegment == 100) {
            ASSERT_FALSE(momentaryMax.empty());
            EXPECT_NEAR(momentaryMax.back(), expectedMax, 1e-6) << n;
            expectedMax = -HUGE_VAL;
        }
    }
    EXPECT_EQ(momentaryMax.size(), 2u);
}

} // namespace
