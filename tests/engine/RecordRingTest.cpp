// The recording's byte ring: a hole becomes silence of its length, whole frames only go out,
// the oldest audio gives way when full, wrap-around keeps the order.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "uRecordRing.h"

namespace {

std::vector<uint8_t> Bytes(size_t N, uint8_t First)
{
    std::vector<uint8_t> V(N);
    std::iota(V.begin(), V.end(), First);
    return V;
}

}  // namespace

TEST(RecordRing, HoleBecomesSilenceOfTheSameLength)
{
    TRecordRing Ring(64, 4);
    const auto A = Bytes(8, 1);
    Ring.Write(A.data(), 8);
    Ring.Write(nullptr, 12);  // a hole reported by the server
    Ring.Write(A.data(), 8);
    EXPECT_EQ(Ring.Count(), 28u);
    std::vector<uint8_t> Out(28, 0xEE);
    ASSERT_EQ(Ring.Read(Out.data(), 28), 28u);
    EXPECT_TRUE(std::equal(A.begin(), A.end(), Out.begin()));
    EXPECT_TRUE(std::all_of(Out.begin() + 8, Out.begin() + 20, [](uint8_t B) { return B == 0; }));
    EXPECT_TRUE(std::equal(A.begin(), A.end(), Out.begin() + 20));
}

TEST(RecordRing, ReadsWholeFramesInOrderAcrossTheWrap)
{
    TRecordRing Ring(16, 4);
    std::vector<uint8_t> Out(16);
    for (int Round = 0; Round < 10; ++Round) {
        const auto In = Bytes(12, static_cast<uint8_t>(Round * 12));
        Ring.Write(In.data(), 12);
        EXPECT_EQ(Ring.Read(Out.data(), 7), 4u);  // one frame fits in 7 bytes
        EXPECT_EQ(Ring.Read(Out.data() + 4, 100), 8u);
        EXPECT_TRUE(std::equal(In.begin(), In.end(), Out.begin())) << "round " << Round;
    }
    EXPECT_EQ(Ring.Dropped(), 0u);
}

TEST(RecordRing, FullRingGivesUpTheOldest)
{
    TRecordRing Ring(16, 4);
    const auto A = Bytes(12, 0);
    const auto B = Bytes(8, 100);
    Ring.Write(A.data(), 12);
    Ring.Write(B.data(), 8);  // 4 oldest bytes give way
    EXPECT_EQ(Ring.Dropped(), 4u);
    std::vector<uint8_t> Out(16);
    ASSERT_EQ(Ring.Read(Out.data(), 16), 16u);
    EXPECT_TRUE(std::equal(A.begin() + 4, A.end(), Out.begin()));
    EXPECT_TRUE(std::equal(B.begin(), B.end(), Out.begin() + 8));
    // More than the whole ring at once: only its newest part stays.
    const auto C = Bytes(40, 50);
    Ring.Write(C.data(), 40);
    EXPECT_EQ(Ring.Count(), 16u);
    ASSERT_EQ(Ring.Read(Out.data(), 16), 16u);
    EXPECT_TRUE(std::equal(C.end() - 16, C.end(), Out.begin()));
    Ring.Write(nullptr, 1000);
    EXPECT_EQ(Ring.Count(), 16u);
}
