// The level bar's drawn state without a widget: where levels land in pixels, and for a
// sequence of readings which ones change the frame (and so repaint the bar): a new pixel of
// RMS or peak, the hold mark falling after its time, the clip mark lit and going out.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "uLevelMeterModel.h"

namespace {

constexpr int kWidth = 600; // 10 px per dB

// Linear peak of Db dBFS.
float Peak(float Db)
{
    return std::pow(10.0f, Db / 20.0f);
}

} // namespace

TEST(LevelMeterModel, DecibelsToPixels)
{
    const struct {
        float Db;
        int Width, Px;
    } cases[] = {
        {-60.0f, kWidth, 0}, {-96.0f, kWidth, 0}, {-70.0f, kWidth, 0}, {0.0f, kWidth, kWidth},
        {3.0f, kWidth, kWidth}, {-30.0f, kWidth, 300}, {-18.0f, kWidth, 420}, {-6.0f, kWidth, 540},
        {-0.04f, kWidth, 600}, {-0.06f, kWidth, 599}, {-30.0f, 0, 0}, {-30.0f, 101, 51},
        {std::nanf(""), kWidth, 0}, {-INFINITY, kWidth, 0}, {INFINITY, kWidth, kWidth},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeterDbToPx(c.Db, c.Width), c.Px) << c.Db << " dB on " << c.Width << " px";
    EXPECT_FLOAT_EQ(PeakToDbfs(1.0f), 0.0f);
    EXPECT_NEAR(PeakToDbfs(0.5f), -6.0206f, 1e-3);
    EXPECT_TRUE(std::isinf(PeakToDbfs(0.0f)) && PeakToDbfs(0.0f) < 0);
}

TEST(LevelMeterModel, ASequenceOfReadingsRepaintsOnlyWhenTheBarChanges)
{
    TZORMeterModel m;
    m.SetWidth(kWidth);
    const struct {
        const char* What;
        int64_t At;
        float Rms, PeakDb;
        bool Repaint;
        TZORMeterFrame Frame; // level, peak, hold, clip
    } steps[] = {
        {"first reading", 0, -30.0f, -20.0f, true, {300, 400, 400, false}},
        {"the same again", 100, -30.0f, -20.0f, false, {300, 400, 400, false}},
        {"less than half a pixel of RMS", 200, -30.04f, -20.0f, false, {300, 400, 400, false}},
        {"one pixel of RMS", 300, -29.9f, -20.0f, true, {301, 400, 400, false}},
        {"a louder peak moves the hold with it", 400, -29.9f, -10.0f, true, {301, 500, 500, false}},
        {"a quieter peak: the hold stays", 500, -29.9f, -25.0f, true, {301, 350, 500, false}},
        {"the same while held", 1800, -29.9f, -25.0f, false, {301, 350, 500, false}},
        {"1.5 s after the loud peak the hold drops to the present peak", 1900, -29.9f, -25.0f, true,
         {301, 350, 350, false}},
        {"a peak below the RMS is drawn at the RMS", 2000, -29.9f, -40.0f, true, {301, 301, 350, false}},
        {"full scale lights the clip mark", 2100, -3.0f, 0.0f, true, {570, 600, 600, true}},
        {"quiet again: the clip stays lit, the hold on top", 2200, -40.0f, -30.0f, true, {200, 300, 600, true}},
        {"still lit 3 s after the clip", 5000, -40.0f, -30.0f, true, {200, 300, 300, true}},
        {"out 3 s after the clip", 5100, -40.0f, -30.0f, true, {200, 300, 300, false}},
        {"steady after that", 5200, -40.0f, -30.0f, false, {200, 300, 300, false}},
        {"silence", 5300, -96.0f, -200.0f, true, {0, 0, 300, false}},
        {"a NaN reading is an empty bar", 6900, std::nanf(""), -200.0f, true, {0, 0, 0, false}},
    };
    for (const auto& s : steps) {
        const float peak = s.PeakDb <= -200.0f ? 0.0f : Peak(s.PeakDb);
        EXPECT_EQ(m.Feed(s.Rms, peak, s.At), s.Repaint) << s.What;
        const TZORMeterFrame& f = m.Frame();
        EXPECT_EQ(f.LevelPx, s.Frame.LevelPx) << s.What;
        EXPECT_EQ(f.PeakPx, s.Frame.PeakPx) << s.What;
        EXPECT_EQ(f.HoldPx, s.Frame.HoldPx) << s.What;
        EXPECT_EQ(f.Clip, s.Frame.Clip) << s.What;
    }
}

TEST(LevelMeterModel, ClearWidthAndPercent)
{
    TZORMeterModel m;
    m.SetWidth(kWidth);
    EXPECT_FALSE(m.Clear()) << "an empty bar cleared stays as it is";
    ASSERT_TRUE(m.Feed(-12.34f, 1.0f, 0));
    EXPECT_EQ(m.Percent(), 79) << "the bar position the window always gave";
    EXPECT_TRUE(m.Frame().Clip);

    // A new width redraws from the same reading.
    EXPECT_TRUE(m.SetWidth(300));
    EXPECT_EQ(m.Frame().LevelPx, 238);
    EXPECT_FALSE(m.SetWidth(300));

    // Stopping empties the bar and forgets hold and clip at once.
    EXPECT_TRUE(m.Clear());
    EXPECT_EQ(m.Frame(), TZORMeterFrame{});
    EXPECT_EQ(m.Percent(), 0);
    // A reading after that starts a new hold and no clip.
    EXPECT_TRUE(m.Feed(-30.0f, Peak(-20.0f), 100));
    EXPECT_EQ(m.Frame(), (TZORMeterFrame{150, 200, 200, false}));

    // The full scale is a sample of 32767 or -32768, not less.
    TZORMeterModel n;
    n.SetWidth(kWidth);
    n.Feed(-3.0f, 32766.0f / 32768.0f, 0);
    EXPECT_FALSE(n.Frame().Clip);
    n.Feed(-3.0f, 32767.0f / 32768.0f, 100);
    EXPECT_TRUE(n.Frame().Clip);
}
