// Recordings keep real time: pipe sources fed steadily, in 2.5 s bursts, and by a writer
// that is 3 s late every 30 s and then catches up, each recorded for over a minute (at the
// same time, each by a probe process with its own sound server). The recording must be as
// long as the time that passed, within 0.1 %, with every counted frame of the air where it
// aired: no silence where audio came, silence only for a stall, and the late audio after it
// given up for what the silence stood for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "uReportingChild.h"
#include "uZORContracts.h"

namespace {

constexpr uint64_t kRate = ZOR_PCM_SAMPLE_RATE;

TEST(AudioClock, PipeSourcesKeepRealTimeOverAMinute)
{
    const char* scenarios[] = {"steady", "bursts", "pauses"};
    TReportingChild probes[3];
    for (size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(probes[i].Start({std::string(ZOR_TEST_BINDIR) + "/AudioClockProbe", scenarios[i], "62"}))
            << scenarios[i];
    std::map<std::string, std::map<std::string, int64_t>> results;
    for (size_t i = 0; i < 3; ++i)
        for (const auto& [key, value] : probes[i].Finish())
            results[scenarios[i]][key] = std::strtoll(value.c_str(), nullptr, 10);

    for (const auto& [scenario, r] : results) {
        SCOPED_TRACE(scenario);
        ASSERT_FALSE(r.empty()) << "the probe failed (its standard error says why)";
        RecordProperty(scenario + "Silence", std::to_string(r.at("silence")));
        EXPECT_EQ(r.at("writerFailed"), 0);
        // Over a minute of air, all of it in, and nothing but the start from the module.
        const int64_t written = r.at("written");
        EXPECT_GE(written, static_cast<int64_t>(60 * kRate));
        EXPECT_EQ(r.at("lastAudio"), written);
        EXPECT_EQ(r.at("state"), ZOR_AUDIO_STATE_CAPTURING);
        EXPECT_EQ(r.at("events"), 1);  // the start only
        EXPECT_EQ(r.at("losses"), 0);
        // As long as the time that passed, within 0.1 %.
        EXPECT_LE(std::llabs(r.at("delivered") - written), written / 1000)
            << "delivered " << r.at("delivered") << " of " << written;
        // Every block of audio is the air in order, never with silence inside.
        EXPECT_EQ(r.at("broken"), 0);
        EXPECT_GT(r.at("readings"), 0);
    }

    // Steady and in bursts: the air exactly as it came, not a frame of silence, and the
    // meters never at the floor between bursts.
    for (const char* scenario : {"steady", "bursts"}) {
        SCOPED_TRACE(scenario);
        const auto& r = results.at(scenario);
        if (r.empty())
            continue;
        EXPECT_EQ(r.at("silence"), 0);
        EXPECT_EQ(r.at("minOffset"), 0);
        EXPECT_EQ(r.at("maxOffset"), 0);
        EXPECT_EQ(r.at("delivered"), r.at("written"));
        EXPECT_EQ(r.at("floorReadings"), 0);
    }

    // 3 s late twice: each time past the 2 s tolerance, so silence for the stall, and the
    // late audio given up for it; the rest of the air lands where it aired, but for the
    // front of each catch-up, which comes before the module can tell it is late (at most
    // one watchdog pass and a block).
    const auto& p = results.at("pauses");
    if (!p.empty()) {
        const int64_t dropped = p.at("written") - p.at("audio");
        EXPECT_GE(p.at("silence"), static_cast<int64_t>(2 * 2 * kRate));
        EXPECT_LE(p.at("silence"), static_cast<int64_t>(2 * 3 * kRate));
        EXPECT_LE(std::llabs(p.at("silence") - dropped), static_cast<int64_t>(2 * kRate * 50 / 1000));
        EXPECT_LE(p.at("misplaced"), static_cast<int64_t>(2 * kRate * 600 / 1000));
    }
}

} // namespace
