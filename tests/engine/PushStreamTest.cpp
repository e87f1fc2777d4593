// The push stream's pull path: steady pulls through an attached encoder, as a recorder writer
// makes them, allocate nothing; and a pull in progress keeps feeding the right encoders when
// an encoder's callback stops another encoder of the same stream.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "EngineApi.h"
#include "uAllocationCount.h"

namespace {

constexpr uint32_t kPullBytes = 16384;  // the writer's pull size

// Counts the encoded bytes without keeping them (keeping them would allocate).
struct TByteCount {
    uint64_t Bytes = 0;
    static void Write(ZorBassHandle, ZorBassHandle, const void*, uint32_t Length, uint64_t, void* User)
    {
        static_cast<TByteCount*>(User)->Bytes += Length;
    }
};

// One pull's worth of a stereo tone.
std::vector<int16_t> ToneBlock()
{
    std::vector<int16_t> Block(kPullBytes / 2);
    for (size_t i = 0; i < Block.size(); ++i)
        Block[i] = static_cast<int16_t>(12000 * std::sin(static_cast<double>(i / 2) * 0.07));
    return Block;
}

// Pushes one block and pulls until nothing is pending, as the writer does; false if a call failed.
bool PushAndDrain(ZorBassHandle Stream, const std::vector<int16_t>& Block, std::vector<uint8_t>& Pull)
{
    const auto& C = Core();
    if (C.BASS_StreamPutData(Stream, Block.data(), kPullBytes) == ZOR_BASS_FAIL32)
        return false;
    uint32_t Got;
    while ((Got = C.BASS_ChannelGetData(Stream, Pull.data(), kPullBytes)) != 0)
        if (Got == ZOR_BASS_FAIL32)
            return false;
    return true;
}

TEST(PushStream, SteadyPullsThroughAnEncoderAllocateNothing)
{
    if (!AllocationsCounted())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    const auto& C = Core();
    const auto& E = Enc();
    const ZorBassHandle Stream = C.BASS_StreamCreate(44100, 2, ZOR_BASS_STREAM_DECODE, ZOR_BASS_STREAMPROC_PUSH, nullptr);
    ASSERT_NE(Stream, 0u);
    TByteCount Sink;
    const ZorBassHandle Encoder = E.BASS_Encode_MP3_Start(Stream, "--cbr -b 128", 0, &TByteCount::Write, &Sink);
    ASSERT_NE(Encoder, 0u);
    const std::vector<int16_t> Block = ToneBlock();
    std::vector<uint8_t> Pull(kPullBytes);
    for (int i = 0; i < 20; ++i)  // the first pulls size the buffers on the way
        ASSERT_TRUE(PushAndDrain(Stream, Block, Pull));
    const uint64_t Before = Sink.Bytes;

    StartCountingAllocations();
    bool Ok = true;
    for (int i = 0; i < 200; ++i)  // about 19 s of audio
        Ok = PushAndDrain(Stream, Block, Pull) && Ok;
    const long Allocations = StopCountingAllocations();
    EXPECT_TRUE(Ok);
    EXPECT_EQ(Allocations, 0);
    EXPECT_GT(Sink.Bytes, Before) << "the pulls went through the encoder";
    EXPECT_TRUE(E.BASS_Encode_Stop(Encoder));
    EXPECT_TRUE(C.BASS_StreamFree(Stream));
}

// The first encoder's callback stops the second encoder of the stream while a pull is
// feeding both.
struct TStopsOther {
    TByteCount Own;
    const TBassEncApi* Api = nullptr;
    ZorBassHandle Other = 0;
    const TByteCount* OtherSink = nullptr;
    bool StopOk = false;
    uint64_t OtherBytesAtStop = 0;

    static void Write(ZorBassHandle H, ZorBassHandle S, const void* B, uint32_t Length, uint64_t O, void* User)
    {
        auto* Self = static_cast<TStopsOther*>(User);
        TByteCount::Write(H, S, B, Length, O, &Self->Own);
        if (Self->Other != 0) {
            const ZorBassHandle Other = std::exchange(Self->Other, 0);
            Self->StopOk = Self->Api->BASS_Encode_Stop(Other) != 0;
            Self->OtherBytesAtStop = Self->OtherSink->Bytes;
        }
    }
};

TEST(PushStream, AnEncoderCallbackMayStopAnotherEncoderDuringAPull)
{
    const auto& C = Core();
    const auto& E = Enc();
    const ZorBassHandle Stream = C.BASS_StreamCreate(44100, 2, ZOR_BASS_STREAM_DECODE, ZOR_BASS_STREAMPROC_PUSH, nullptr);
    ASSERT_NE(Stream, 0u);
    TStopsOther First;
    TByteCount Second;
    // Attached in this order, so the pull feeds the first, whose callback stops the second
    // before the pull reaches it.
    const ZorBassHandle FirstEncoder =
        E.BASS_Encode_MP3_Start(Stream, "--cbr -b 128", 0, &TStopsOther::Write, &First);
    const ZorBassHandle SecondEncoder = E.BASS_Encode_MP3_Start(Stream, "--cbr -b 64", 0, &TByteCount::Write, &Second);
    ASSERT_NE(FirstEncoder, 0u);
    ASSERT_NE(SecondEncoder, 0u);
    First.Api = &E;
    First.Other = SecondEncoder;
    First.OtherSink = &Second;

    const std::vector<int16_t> Block = ToneBlock();
    std::vector<uint8_t> Pull(kPullBytes);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(PushAndDrain(Stream, Block, Pull)) << "pull " << i;
    ASSERT_EQ(First.Other, 0u) << "the first encoder produced output";
    EXPECT_TRUE(First.StopOk);
    EXPECT_GT(First.OtherBytesAtStop, 0u) << "the stop finished the second file";
    EXPECT_EQ(Second.Bytes, First.OtherBytesAtStop) << "nothing reached the stopped encoder afterwards";
    EXPECT_EQ(E.BASS_Encode_IsActive(SecondEncoder), ZOR_BASS_ENCODE_STOPPED);
    EXPECT_EQ(E.BASS_Encode_IsActive(FirstEncoder), ZOR_BASS_ENCODE_ACTIVE);

    const uint64_t FirstBefore = First.Own.Bytes;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(PushAndDrain(Stream, Block, Pull));
    EXPECT_GT(First.Own.Bytes, FirstBefore) << "the first encoder goes on";
    EXPECT_TRUE(E.BASS_Encode_Stop(FirstEncoder));
    EXPECT_TRUE(C.BASS_StreamFree(Stream));
}

} // namespace
