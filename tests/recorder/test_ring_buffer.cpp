// The PCM ring buffer: capacity floor, discard-on-overflow accounting, wrap-around order,
// the data event, and a producer/consumer run that must keep every accepted byte in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "uRingBuffer.h"

namespace {

std::vector<uint8_t> Pattern(size_t Len, uint32_t Seed)
{
    std::vector<uint8_t> v(Len);
    for (size_t i = 0; i < Len; ++i)
        v[i] = static_cast<uint8_t>((i * 131u + Seed) ^ (i >> 8));
    return v;
}

TEST(RingBuffer, CapacityIsRaisedToTheFloor)
{
    EXPECT_EQ(TPcmRingBuffer(1000).Capacity(), 65536u);
    EXPECT_EQ(TPcmRingBuffer(0).Capacity(), 65536u);
    EXPECT_EQ(TPcmRingBuffer(4194304).Capacity(), 4194304u);
}

TEST(RingBuffer, OverflowKeepsOldAudioAndCountsTheRest)
{
    TPcmRingBuffer ring(65536);
    auto block = Pattern(70000, 7);
    EXPECT_EQ(ring.Write(block.data(), 70000), 65536u);
    EXPECT_EQ(ring.GetDroppedBytes(), 4464);
    ASSERT_TRUE(ring.WaitForData(0));

    // Full: nothing accepted, the loss is counted, and no reader is woken.
    EXPECT_EQ(ring.Write(block.data(), 100), 0u);
    EXPECT_EQ(ring.GetDroppedBytes(), 4564);
    EXPECT_FALSE(ring.WaitForData(0));

    // What was buffered is the head of the first block.
    std::vector<uint8_t> out(70000);
    EXPECT_EQ(ring.Read(out.data(), 70000), 65536u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 65536, block.begin()));
    EXPECT_EQ(ring.Read(out.data(), 70000), 0u);
}

TEST(RingBuffer, NullAndEmptyArgumentsDoNothing)
{
    TPcmRingBuffer ring(65536);
    uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_EQ(ring.Write(nullptr, 4), 0u);
    EXPECT_EQ(ring.Write(b, 0), 0u);
    EXPECT_FALSE(ring.WaitForData(0));
    ASSERT_EQ(ring.Write(b, 4), 4u);
    EXPECT_EQ(ring.Read(nullptr, 4), 0u);
    EXPECT_EQ(ring.Read(b, 0), 0u);
    EXPECT_EQ(ring.GetDroppedBytes(), 0);
}

TEST(RingBuffer, WrapAroundKeepsOrder)
{
    TPcmRingBuffer ring(65536);
    std::vector<uint8_t> fill(65000, 0xAA), sink(65536);
    ASSERT_EQ(ring.Write(fill.data(), 65000), 65000u);
    ASSERT_EQ(ring.Read(sink.data(), 65000), 65000u); // read position now at 65000

    auto block = Pattern(1000, 3); // 536 bytes at the end, 464 at the start
    EXPECT_EQ(ring.Write(block.data(), 1000), 1000u);
    std::vector<uint8_t> out(4096);
    EXPECT_EQ(ring.Read(out.data(), 4096), 1000u);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), out.begin()));
}

TEST(RingBuffer, ClearEmptiesButKeepsTheDroppedCount)
{
    TPcmRingBuffer ring(65536);
    auto block = Pattern(66000, 1);
    ring.Write(block.data(), 66000);
    ring.Clear();
    std::vector<uint8_t> out(16);
    EXPECT_EQ(ring.Read(out.data(), 16), 0u);
    EXPECT_EQ(ring.GetDroppedBytes(), 464);
    EXPECT_EQ(ring.Write(block.data(), 65536), 65536u);
}

TEST(RingBuffer, DroppedCountIs64Bit)
{
    TPcmRingBuffer ring(65536);
    std::vector<uint8_t> fill(65536, 1);
    ring.Write(fill.data(), 65536);
    // A full buffer copies nothing, so an oversized length only adds to the count.
    ring.Write(fill.data(), 0xFFFFFFFFu);
    ring.Write(fill.data(), 0xFFFFFFFFu);
    ring.Write(fill.data(), 10);
    EXPECT_EQ(ring.GetDroppedBytes(), 2 * int64_t(0xFFFFFFFFu) + 10);
}

TEST(RingBuffer, WaitTimesOutWhenIdleAndReturnsAtOnceWhenSignalled)
{
    TPcmRingBuffer ring(65536);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(ring.WaitForData(100));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(95));

    ring.SignalEvent();
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_TRUE(ring.WaitForData(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(1000));
    // Auto-reset: the signal is used up.
    EXPECT_FALSE(ring.WaitForData(0));
}

// A reader on its own thread, draining until empty before each wait, gets every accepted
// byte in order; the producer never waits, so whatever it could not put is counted.
TEST(RingBuffer, ProducerAndConsumerThreadsLoseNothingUncounted)
{
    TPcmRingBuffer ring(65536);
    const size_t total = 8 * 1024 * 1024;
    auto data = Pattern(total, 11);
    std::vector<uint8_t> accepted;
    accepted.reserve(total);
    std::vector<uint8_t> received;
    received.reserve(total);
    std::atomic<bool> done{false};

    std::thread reader([&] {
        std::vector<uint8_t> buf(32768);
        for (;;) {
            uint32_t n;
            while ((n = ring.Read(buf.data(), 32768)) > 0)
                received.insert(received.end(), buf.begin(), buf.begin() + n);
            if (done.load())
                break;
            ring.WaitForData(100);
        }
        uint32_t n;
        while ((n = ring.Read(buf.data(), 32768)) > 0)
            received.insert(received.end(), buf.begin(), buf.begin() + n);
    });
    int64_t lost = 0;
    for (size_t pos = 0; pos < total; pos += 3000) {
        const uint32_t len = static_cast<uint32_t>(std::min<size_t>(3000, total - pos));
        const uint32_t n = ring.Write(data.data() + pos, len);
        accepted.insert(accepted.end(), data.begin() + pos, data.begin() + pos + n);
        lost += len - n;
    }
    done = true;
    ring.SignalEvent();
    reader.join();
    EXPECT_EQ(ring.GetDroppedBytes(), lost);
    EXPECT_EQ(received, accepted);
}

} // namespace
