// The frame account and its rule without a sound server: the decision rule as a table, and
// sources simulated on the account's own clock for hours (steady, a card clock off by a
// little, a generator that hands over 2 s at once, bursts, pauses that catch up, real
// stalls), each checked for where every source frame lands in the recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "uAudioFrameAccount.h"

namespace {

constexpr uint64_t kSecond = ZOR_PCM_SAMPLE_RATE;
constexpr uint64_t Ms(uint64_t Milliseconds)
{
    return FramesOfMs(Milliseconds);
}

// ---------------------------------------------------------------------------------------
// The rule

TEST(AudioFrameAccount, ToleranceIsTheLargestOfTwoSecondsTheFragmentAndTheRhythmTwice)
{
    EXPECT_EQ(StallTolerance(0, 0), 2 * kSecond);
    EXPECT_EQ(StallTolerance(Ms(100), Ms(100)), 2 * kSecond);
    EXPECT_EQ(StallTolerance(2 * kSecond, 0), 4 * kSecond);   // a sine generator's 2 s block
    EXPECT_EQ(StallTolerance(Ms(23), Ms(2500)), 5 * kSecond); // a writer's 2.5 s bursts
    EXPECT_EQ(StallTolerance(Ms(1500), Ms(500)), 3 * kSecond);
}

TEST(AudioFrameAccount, DecisionRule)
{
    using A = TAccountAction;
    struct Row {
        const char* What;
        int64_t Elapsed, Delivered;
        uint64_t Quiet, Fragment, Rhythm, Credit, Lead;
        uint32_t Incoming;
        A Action;
        uint64_t Frames;
    };
    const int64_t s = kSecond;
    const Row rows[] = {
        // Watchdog passes (no block arriving).
        {"steady source between blocks", 10 * s, 10 * s - Ms(80), Ms(80), Ms(100), Ms(100), 0, 0, 0,
         A::Nothing, 0},
        {"quiet under 2 s is the source's rhythm", 10 * s, 10 * s - Ms(1900), Ms(1900), Ms(100), Ms(100), 0,
         0, 0, A::Nothing, 0},
        {"exactly the tolerance is not yet a stall", 10 * s, 8 * s, 2 * s, Ms(100), Ms(100), 0, 0, 0,
         A::Nothing, 0},
        {"a stall: the deficit is filled", 10 * s, 10 * s - Ms(1900), Ms(2100), Ms(100), Ms(100), 0, 0, 0,
         A::Insert, Ms(1900)},
        {"a stall: 2 s at a time", 10 * s, 10 * s - Ms(2100), Ms(2100), Ms(100), Ms(100), 0, 0, 0, A::Insert,
         2 * s},
        {"a stall: never more than the deficit", 10 * s, 10 * s - Ms(500), Ms(2100), 0, 0, 0, 0, 0, A::Insert,
         Ms(500)},
        {"a stall with the account ahead: nothing", 10 * s, 10 * s + Ms(200), Ms(2100), 0, 0, 0, 0, 0,
         A::Nothing, 0},
        {"a stall going on: the pass's share", 30 * s, 30 * s - Ms(400), 5 * s, Ms(100), Ms(100), 3 * s, 0, 0,
         A::Insert, Ms(400)},
        {"2 s fragment: 3 s quiet is its rhythm", 10 * s, 7 * s, 3 * s, 2 * s, 2 * s, 0, 0, 0, A::Nothing, 0},
        {"2 s fragment: past 4 s it is a stall", 10 * s, 10 * s - Ms(2100), Ms(4100), 2 * s, 2 * s, 0, 0, 0,
         A::Insert, 2 * s},
        {"2.5 s bursts seen: 4.9 s quiet is their rhythm", 10 * s, 10 * s - Ms(4900), Ms(4900), Ms(23),
         Ms(2500), 0, 0, 0, A::Nothing, 0},
        {"2.5 s bursts seen: past 5 s a stall", 10 * s, 10 * s - Ms(5100), Ms(5100), Ms(23), Ms(2500), 0, 0,
         0, A::Insert, 2 * s},
        {"a long deficit goes in 2 s at a time", 60 * s, 50 * s, 10 * s, 0, 0, 0, 0, 0, A::Insert, 2 * s},
        // A captured block arriving.
        {"late audio after silence: the surplus goes", 10 * s, 10 * s, 0, 0, 0, Ms(2000), 0, 4410, A::Drop,
         4410},
        {"late audio: only what is ahead", 10 * s, 10 * s - Ms(50), 0, 0, 0, Ms(2000), 0, 4410, A::Drop,
         Ms(50)},
        {"late audio: never more than the silence", 10 * s, 10 * s, 0, 0, 0, 1000, 0, 4410, A::Drop, 1000},
        {"ahead without silence inserted: kept", 10 * s, 10 * s + s, 0, 0, 0, 0, 0, 4410, A::Nothing, 0},
        {"behind after silence: kept", 10 * s, 10 * s - Ms(300), 0, 0, 0, Ms(2000), 0, 4410, A::Nothing, 0},
        {"2 s ahead is the generator's own lead", 10 * s, 10 * s + s, 0, 2 * s, 2 * s, Ms(2000), 2 * s, 4410,
         A::Nothing, 0},
        {"beyond its lead: late audio", 10 * s, 10 * s + 2 * s, 0, 2 * s, 2 * s, Ms(2000), 2 * s, 4410,
         A::Drop, 4410},
        {"a block arriving is never filled", 10 * s, 5 * s, 5 * s, 0, 0, 0, 0, 4410, A::Nothing, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.What);
        TAccountFacts facts;
        facts.Elapsed = r.Elapsed;
        facts.Delivered = r.Delivered;
        facts.Quiet = r.Quiet;
        facts.Fragment = r.Fragment;
        facts.Rhythm = r.Rhythm;
        facts.Credit = r.Credit;
        facts.Lead = r.Lead;
        facts.Incoming = r.Incoming;
        const TAccountDecision d = DecideAccount(facts);
        EXPECT_EQ(d.Action, r.Action);
        EXPECT_EQ(d.Frames, r.Frames);
    }
}

// ---------------------------------------------------------------------------------------
// Simulated sources

// One handover of a source: at AtMs the source hands Frames frames, whose first is frame
// First of the air (the frame that aired First / 44100 s after the source began).
struct TBlock {
    uint64_t AtMs;
    uint64_t First;
    uint32_t Frames;
};

// A source model: its frames and when they arrive, up to EndMs.
struct TSource {
    uint64_t FragmentFrames = Ms(100); // what the server would have granted
    std::vector<TBlock> Blocks;
};

// Produces the air's frames at Rate frames per second of the computer's clock (a card clock
// off by PpmOff), handed over every PeriodMs; with Ahead the frames of the coming period,
// otherwise those of the period just gone. Arrivals are late by up to JitterMs.
// Pause(t) true: nothing is handed over at t; CatchUp: what was held back comes at the end
// of the pause, otherwise it is lost (a real stall).
struct TModel {
    uint64_t PeriodMs = 100;
    int64_t PpmOff = 0;
    bool Ahead = false;
    uint64_t FirstAtMs = 0; // the first handover
    uint64_t JitterMs = 0;
    std::function<bool(uint64_t)> Pause;
    bool CatchUp = true;
};

TModel Model(uint64_t PeriodMs, int64_t PpmOff, bool Ahead, uint64_t FirstAtMs, uint64_t JitterMs)
{
    TModel m;
    m.PeriodMs = PeriodMs;
    m.PpmOff = PpmOff;
    m.Ahead = Ahead;
    m.FirstAtMs = FirstAtMs;
    m.JitterMs = JitterMs;
    return m;
}

uint64_t AirFrames(uint64_t AtMs, int64_t PpmOff)
{
    // Frames the card produced by AtMs of the computer's clock.
    const __int128 frames = static_cast<__int128>(AtMs) * ZOR_PCM_SAMPLE_RATE * (1000000 + PpmOff) / 1000000000;
    return static_cast<uint64_t>(frames);
}

TSource MakeSource(const TModel& M, uint64_t EndMs, uint64_t FragmentFrames = Ms(100))
{
    TSource src;
    src.FragmentFrames = FragmentFrames;
    uint64_t handed = 0; // air frames handed over or lost so far
    uint32_t seed = 12345;
    for (uint64_t t = M.FirstAtMs; t <= EndMs; t += M.PeriodMs) {
        const uint64_t upTo = AirFrames(M.Ahead ? t + M.PeriodMs : t, M.PpmOff);
        if (M.Pause && M.Pause(t)) {
            if (!M.CatchUp)
                handed = upTo; // those frames never come
            continue;
        }
        if (upTo <= handed)
            continue;
        seed = seed * 1103515245u + 12345u;
        const uint64_t late = M.JitterMs ? (seed >> 8) % (M.JitterMs + 1) : 0;
        // A handover larger than 100 ms comes as the layer hands it on: 100 ms blocks at once.
        for (uint64_t first = handed; first < upTo;) {
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(upTo - first, Ms(100)));
            src.Blocks.push_back({t + late, first, n});
            first += n;
        }
        handed = upTo;
    }
    std::stable_sort(src.Blocks.begin(), src.Blocks.end(),
                     [](const TBlock& a, const TBlock& b) { return a.AtMs < b.AtMs; });
    return src;
}

struct TRecording {
    int64_t Delivered = 0;
    uint64_t Inserted = 0;
    uint64_t Dropped = 0;
    std::vector<uint64_t> SilenceBlocks; // sizes, in order
    // Where the air's frames landed: recording position minus air frame, over every
    // delivered source frame. Air and recording both begin with the capture, so a recording
    // that keeps real time has every frame at offset 0.
    int64_t MinOffset = 0;
    int64_t MaxOffset = 0;
    int64_t LagAtEnd = 0;
    int64_t ElapsedAtEnd = 0;
    uint64_t SourceFrames = 0; // handed over by the source

    // Source frames delivered more than 30 ms away from where they aired.
    uint64_t Misplaced = 0;

    int64_t Wander() const { return std::max(MaxOffset, -MinOffset); }
};

// Runs the account over the source's blocks and a watchdog pass every 400 ms (the first
// at PassPhaseMs), from 0 to EndMs. A pass at a time Hold names is kept busy HoldMs.
TRecording Record(const TSource& Src, uint64_t EndMs, uint64_t PassPhaseMs = 170, uint64_t HoldAtMs = 0,
                  uint64_t HoldMs = 0)
{
    TAudioFrameAccount account;
    account.Start(0);
    account.Running(0, Src.FragmentFrames);
    TRecording rec;
    size_t next = 0;
    uint64_t pass = PassPhaseMs;
    auto deliverBlock = [&](const TBlock& b) {
        const uint32_t drop = account.Captured(b.AtMs, b.Frames);
        if (drop < b.Frames) {
            // Recording position of the first frame kept, against its place in the air.
            const int64_t position = rec.Delivered;
            const auto offset = position - static_cast<int64_t>(b.First + drop);
            rec.MinOffset = std::min(rec.MinOffset, offset);
            rec.MaxOffset = std::max(rec.MaxOffset, offset);
            if (std::llabs(offset) > static_cast<int64_t>(Ms(30)))
                rec.Misplaced += b.Frames - drop;
        }
        rec.Delivered += b.Frames - drop;
        rec.Dropped += drop;
        rec.SourceFrames += b.Frames;
    };
    while (pass <= EndMs || next < Src.Blocks.size()) {
        if (next < Src.Blocks.size() && (Src.Blocks[next].AtMs <= pass || pass > EndMs)) {
            if (Src.Blocks[next].AtMs > EndMs)
                break;
            deliverBlock(Src.Blocks[next++]);
            continue;
        }
        const uint32_t silence = account.Pass(pass);
        if (silence > 0) {
            rec.SilenceBlocks.push_back(silence);
            rec.Inserted += silence;
            rec.Delivered += silence;
        }
        pass += 400;
        if (HoldMs && pass > HoldAtMs && pass <= HoldAtMs + 400)
            pass += HoldMs;
    }
    EXPECT_EQ(rec.Delivered, account.Delivered());
    EXPECT_EQ(rec.Inserted, account.Inserted());
    EXPECT_EQ(rec.Dropped, account.Dropped());
    rec.ElapsedAtEnd = static_cast<int64_t>(FramesOfMs(EndMs));
    rec.LagAtEnd = rec.ElapsedAtEnd - rec.Delivered;
    return rec;
}

constexpr uint64_t kHour = 3600 * 1000;

TEST(AudioFrameAccount, SteadySourcesAndCardClocksGetNothingInsertedOrDropped)
{
    struct Case {
        const char* What;
        TModel Model;
    };
    const Case cases[] = {
        {"100 ms blocks, up to 60 ms late", Model(100, 0, false, 20, 60)},
        {"23 ms fragments", Model(23, 0, false, 5, 10)},
        {"card clock 200 ppm slow", Model(100, -200, false, 20, 30)},
        {"card clock 200 ppm fast", Model(100, 200, false, 20, 30)},
        {"card clock 0.1 % slow", Model(100, -1000, false, 20, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const uint64_t end = 24 * kHour;
        const TRecording rec = Record(MakeSource(c.Model, end), end);
        EXPECT_EQ(rec.Inserted, 0u);
        EXPECT_EQ(rec.Dropped, 0u);
        // Every frame of the card, once and in order: its drift stays in the recording.
        EXPECT_EQ(rec.Wander(), 0);
        EXPECT_EQ(static_cast<uint64_t>(rec.Delivered), rec.SourceFrames);
    }
}

TEST(AudioFrameAccount, SourcesThatHandOverSecondsAtOnceKeepRealTimeWithoutSilence)
{
    struct Case {
        const char* What;
        TModel Model;
        uint64_t Fragment;
    };
    const Case cases[] = {
        // The sine generator: 2 s ahead every 2 s, and granted a 2 s fragment.
        {"2 s ahead every 2 s", Model(2000, 0, true, 0, 3), 2 * kSecond},
        // A writer that sends what it gathered every 2.5 s, the first time 1.5 s in.
        {"2.5 s bursts", Model(2500, 0, false, 1500, 5), Ms(23)},
        {"2.5 s bursts, ahead", Model(2500, 0, true, 0, 5), Ms(23)},
        {"1.9 s bursts (under the 2 s floor)", Model(1900, 0, false, 0, 5), Ms(23)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const uint64_t end = kHour + 1500 + 10; // the last handover in
        const TRecording rec = Record(MakeSource(c.Model, end, c.Fragment), end);
        EXPECT_EQ(rec.Inserted, 0u);
        EXPECT_EQ(rec.Dropped, 0u);
        EXPECT_EQ(rec.Wander(), 0);
        // On the clock (the last handover just in): within 0.1 % and within one handover.
        EXPECT_LE(std::llabs(rec.LagAtEnd), static_cast<int64_t>(Ms(c.Model.PeriodMs) + Ms(10)));
    }
}

TEST(AudioFrameAccount, BurstsThatFirstComeLateCostSilenceOnlyAtTheStart)
{
    // The first burst 2.5 s after the start: the account cannot know the rhythm yet, fills
    // the start and drops the burst's front; from then on the bursts are the rhythm.
    const TModel m = Model(2500, 0, false, 2500, 5);
    const uint64_t end = 10 * 60 * 1000 + 10; // the last burst in
    const TRecording rec = Record(MakeSource(m, end, Ms(23)), end);
    EXPECT_GT(rec.Inserted, 0u);
    EXPECT_LE(rec.Inserted, 3 * kSecond);
    EXPECT_LE(rec.SilenceBlocks.size(), 2u); // the fill at ~2.2 s, perhaps one more pass
    // What the silence stood for went, but for the source's own lead (one 23 ms fragment).
    EXPECT_LE(rec.Inserted - rec.Dropped, Ms(23));
    EXPECT_LE(std::llabs(rec.LagAtEnd), static_cast<int64_t>(Ms(20)));
    // The frames after the start sit where they aired; only the first burst's front, which
    // came before the account could tell it was late, plays right after the silence.
    EXPECT_LE(rec.Misplaced, Ms(400) + Ms(100) + Ms(100));
}

TEST(AudioFrameAccount, PausesThatCatchUpReturnToTheClock)
{
    struct Case {
        const char* What;
        uint64_t PauseMs;
        bool Filled; // longer than the 2 s tolerance: silence goes in, then the surplus out
    };
    const Case cases[] = {
        {"the sound server stopped 1.5 s every 30 s", 1500, false},
        {"a writer pausing 3 s every 30 s", 3000, true},
        {"a network source late 6 s every 30 s", 6000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TModel m = Model(23, 0, false, 5, 4);
        m.Pause = [&](uint64_t t) { return t % 30000 >= 10000 && t % 30000 < 10000 + c.PauseMs; };
        const uint64_t end = kHour + 25000; // in a steady part
        const TRecording rec = Record(MakeSource(m, end, Ms(23)), end);
        if (c.Filled) {
            // Every pause is a stall of its own: the catch-up of one does not make the next
            // look like the source's rhythm.
            const uint64_t pauses = end / 30000;
            EXPECT_GE(rec.Inserted, pauses * std::min<uint64_t>(Ms(c.PauseMs) - Ms(400), 2 * kSecond));
            // What the silence stood for came late and went, within a block of jitter.
            EXPECT_LE(std::llabs(static_cast<int64_t>(rec.Inserted) - static_cast<int64_t>(rec.Dropped)),
                      static_cast<int64_t>(Ms(30)));
        } else {
            EXPECT_EQ(rec.Inserted, 0u);
            EXPECT_EQ(rec.Dropped, 0u);
        }
        // Delivered within 0.1 % of the clock, and every frame kept where it aired but for
        // the front of each catch-up, which comes before the account knows it is late: at
        // most the time since the watchdog's last pass.
        EXPECT_LE(std::llabs(rec.LagAtEnd), rec.ElapsedAtEnd / 1000);
        EXPECT_LE(rec.Misplaced, c.Filled ? 120 * Ms(500) : 0);
    }
}

TEST(AudioFrameAccount, RealStallsAreFilledForTheTimeThatPassed)
{
    struct Case {
        const char* What;
        TModel Model;
        uint64_t Fragment;
        uint64_t StallMs;
        uint64_t ExpectMs; // the silence, give or take one watchdog pass
    };
    const Case cases[] = {
        {"steady source, 5 s", Model(100, 0, false, 20, 30), Ms(100), 5000, 5000},
        {"steady source, 60 s", Model(100, 0, false, 20, 30), Ms(100), 60000, 60000},
        {"slow card, 5 s", Model(100, -300, false, 20, 30), Ms(100), 5000, 5000},
        // Its last handover covered 2 s ahead: the stall shows 4 s after it, and its next
        // handover is 2 s ahead again, which is its rhythm, not late audio.
        {"2 s ahead every 2 s, 10 s", Model(2000, 0, true, 0, 3), 2 * kSecond, 10000, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TModel m = c.Model;
        const uint64_t from = 20 * 60 * 1000;
        m.Pause = [&](uint64_t t) { return t >= from && t < from + c.StallMs; };
        m.CatchUp = false;
        const uint64_t end = from + c.StallMs + 10 * 60 * 1000;
        const TRecording rec = Record(MakeSource(m, end, c.Fragment), end);
        EXPECT_EQ(rec.Dropped, 0u);
        EXPECT_GE(rec.Inserted, Ms(c.ExpectMs) - Ms(450));
        EXPECT_LE(rec.Inserted, Ms(c.ExpectMs) + Ms(50));
        for (uint64_t block : rec.SilenceBlocks)
            EXPECT_LE(block, kMaxSilenceFrames);
        // The audio after the stall sits where it aired, within that pass.
        EXPECT_LE(rec.Wander(), static_cast<int64_t>(Ms(450)));
    }
}

TEST(AudioFrameAccount, AWatchdogHeldUpFillsTheRestInTheNextPasses)
{
    // The watchdog kept 5 s from its passes in the middle of a stall: 2000 ms blocks then,
    // until the account is back on the clock.
    TModel m = Model(100, 0, false, 20, 0);
    m.Pause = [](uint64_t t) { return t >= 60000 && t < 75000; };
    m.CatchUp = false;
    const uint64_t end = 120000;
    const TRecording rec = Record(MakeSource(m, end), end, 170, 62500, 5000);
    ASSERT_GE(rec.SilenceBlocks.size(), 4u);
    EXPECT_EQ(rec.SilenceBlocks[1], kMaxSilenceFrames);
    EXPECT_EQ(rec.SilenceBlocks[2], kMaxSilenceFrames);
    EXPECT_GE(rec.Inserted, Ms(15000) - Ms(450));
    EXPECT_LE(rec.Inserted, Ms(15000) + Ms(50));
}

TEST(AudioFrameAccount, TheStartCountsAsDataAndConnectingIsNotRecordingTime)
{
    TAudioFrameAccount account;
    account.Start(1000);
    // The server took 2.5 s to run the stream; no block came meanwhile.
    account.Running(3500, Ms(100));
    EXPECT_EQ(account.Pass(5400), 0u); // 1.9 s since it runs
    EXPECT_EQ(account.Lag(5400), static_cast<int64_t>(Ms(1900)));
    // A source that never delivers: a stall once the tolerance has passed since the start,
    // 2 s at a time.
    EXPECT_EQ(account.Pass(5600), kMaxSilenceFrames);
    EXPECT_EQ(account.Lag(5600), static_cast<int64_t>(Ms(100)));
    EXPECT_EQ(account.Pass(6000), Ms(500));
    EXPECT_EQ(account.Lag(6000), 0);

    // A block that came while the server was still confirming keeps the start.
    TAudioFrameAccount early;
    early.Start(1000);
    EXPECT_EQ(early.Captured(1200, 4410), 0u);
    early.Running(1300, Ms(100));
    EXPECT_EQ(early.Lag(1300), static_cast<int64_t>(Ms(300)) - 4410);
}

} // namespace
