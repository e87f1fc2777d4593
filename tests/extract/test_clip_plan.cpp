// The rules of a clip's plan without files: joins and holes between segments by their names
// and lengths, the order of names within one second, and local times across daylight saving.
#include <gtest/gtest.h>

#include <cstdlib>

#include "uClipPlan.h"

namespace {

using namespace std::chrono;

constexpr uint32_t kHz = 100;  // a small rate keeps the numbers readable
// Counted in frames like the segment lengths and pieces below, so a minute is 60 * 100 = 6000 and
// never 60.
constexpr int64_t kMinute = 60 * kHz;

// Only distances between these instants matter to the plan cases, so zero stands for whatever
// second a case starts from.
TAbsSeconds At(int64_t Seconds)
{
    return TAbsSeconds(seconds(Seconds));
}

// Two units meet here: names and the asked range are in seconds, lengths and pieces in frames at
// kHz. A segment reads name, named start, suffix, length. A piece reads index into Segments (-1
// for a hole), first frame inside that segment, number of frames.
struct TPlanCase {
    const char* What;
    std::vector<TClipSegment> Segments;  // in recorded order
    int64_t From, To;                    // seconds
    std::vector<TClipPiece> Pieces;
};

TEST(ClipPlan, JoinsAndHolesFollowNamesAndLengths)
{
    // A piece of b is counted from b's name, so a bridged join shortens the clip. With b named at
    // 63, 30 to 90 gives 30 s of a and 90 - 63 = 27 s of b, 57 s in all. Named at 64, the 4 s
    // become a hole and the sum is 60 s again. Named at 59, a still plays to its end and b adds 31
    // s. After the stopped segment even 100 - 37 = 63 frames stay a hole, though far shorter than
    // the 3 s bridged in the first case.
    const TPlanCase cases[] = {
        {"a cut segment named up to 3 s late is continued", {{"a", At(0), 0, kMinute}, {"b", At(63), 0, kMinute}},
         30, 90, {{0, 30 * kHz, 30 * kHz}, {1, 0, 27 * kHz}}},
        {"named 4 s late: a hole", {{"a", At(0), 0, kMinute}, {"b", At(64), 0, kMinute}},
         30, 90, {{0, 30 * kHz, 30 * kHz}, {-1, 0, 4 * kHz}, {1, 0, 26 * kHz}}},
        {"named a second early: the join is where the name is", {{"a", At(0), 0, kMinute}, {"b", At(59), 0, kMinute}},
         30, 90, {{0, 30 * kHz, 30 * kHz}, {1, 0, 31 * kHz}}},
        {"a stopped segment is followed by a hole of the names' distance",
         {{"a", At(0), 0, 20 * kHz + 37}, {"b", At(21), 0, kMinute}},
         10, 30, {{0, 10 * kHz, 10 * kHz + 37}, {-1, 0, kHz - 37}, {1, 0, 9 * kHz}}},
        {"a time inside a join's slack is the join point", {{"a", At(0), 0, kMinute}, {"b", At(62), 0, kMinute}},
         61, 70, {{1, 0, 8 * kHz}}},
        {"one second holds a short segment and the next by suffix",
         {{"a", At(0), 0, kHz / 2}, {"b", At(0), 1, kMinute}}, 0, 10, {{0, 0, kHz / 2}, {1, 0, 10 * kHz}}},
    };
    for (const TPlanCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TClipPlan plan = PlanClip(c.Segments, kHz, At(c.From), At(c.To));
        // Must be fatal: the loop below indexes both lists with one counter.
        ASSERT_EQ(plan.Pieces.size(), c.Pieces.size());
        for (size_t i = 0; i < c.Pieces.size(); ++i) {
            EXPECT_EQ(plan.Pieces[i].Segment, c.Pieces[i].Segment) << i;
            EXPECT_EQ(plan.Pieces[i].From, c.Pieces[i].From) << i;
            EXPECT_EQ(plan.Pieces[i].Count, c.Pieces[i].Count) << i;
        }
    }
}

TEST(ClipPlan, SuffixesOrderSegmentsOfOneSecondNumerically)
{
    // Given out of order on purpose. Sorted as text, x_100 would come before x_99.
    std::vector<TClipSegment> s = {{"x_100", At(5), 100, 1}, {"x_02", At(5), 2, 1}, {"x", At(5), 0, 1},
                                   {"y", At(4), 0, 1},      {"x_99", At(5), 99, 1}};
    SortClipSegments(s);
    std::vector<std::string> names;
    for (const TClipSegment& e : s)
        names.push_back(e.Name);
    // The earlier second puts y first in spite of its name; within second 5 the suffix decides,
    // and the plain name counts as 0.
    EXPECT_EQ(names, (std::vector<std::string>{"y", "x", "x_02", "x_99", "x_100"}));
}

TEST(ClipTimes, TextsAndTheInstantsOfLocalTimes)
{
    EXPECT_EQ(FormatClipTime(ParseClipTime("2025-03-07 14:05:09").value()), "2025-03-07 14:05:09");
    EXPECT_EQ(FormatClipTime(ParseClipTime(" 2025-03-07T00:00:00 ").value()), "2025-03-07 00:00:00");
    // In turn: no seconds, a day February lacks, hour 24, day first, the underscore and dashes of
    // the file names, and nothing at all.
    for (const char* bad : {"2025-03-07 14:05", "2025-02-30 10:00:00", "2025-03-07 24:00:00", "07/03/2025 14:05:09",
                            "2025-03-07_14-05-09", ""})
        EXPECT_FALSE(ParseClipTime(bad).has_value()) << bad;

    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // 02:30 on 26 October happens twice (summer, then winter time); on 30 March not at all.
    const auto twice = InstantsOfLocal(ParseClipTime("2025-10-26 02:30:00").value());
    ASSERT_EQ(twice.size(), 2u);
    // The two instants are 3600 s apart, earliest first.
    EXPECT_EQ(twice[0].time_since_epoch().count(), 1761438600);  // 00:30 UTC
    EXPECT_EQ(twice[1].time_since_epoch().count(), 1761442200);  // 01:30 UTC
    const TLocalDateTime skipped = ParseClipTime("2025-03-30 02:30:00").value();
    EXPECT_TRUE(InstantsOfLocal(skipped).empty());
    // The skipped time moves on by the missing hour: 02:30 at the winter offset is 01:30 UTC,
    // which summer time shows as 03:30.
    EXPECT_EQ(FormatClipTime(LocalOfInstant(FirstInstantOfLocal(skipped))), "2025-03-30 03:30:00");
    EXPECT_EQ(InstantsOfLocal(ParseClipTime("2025-07-01 12:00:00").value()).size(), 1u);
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
}

} // namespace
