// The audio module's pure pieces, without a sound server: metering, name decoding and
// comparison, the stop event.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "uAudioLevels.h"
#include "uAudioNames.h"
#include "uAudioSync.h"
#include "uZORContracts.h"

namespace {

// Checks peak and RMS metering on synthetic stereo blocks, the amplitude to dBFS conversion, the
// decoding and comparison of device names, and a manual-reset event set from a second thread. The
// metering cases build interleaved left/right samples, mostly with Frames, and pass them to the
// meter, usually through Measure. The cases share no state, so their order does not matter.
std::vector<int16_t> Frames(size_t Count, int16_t Left, int16_t Right)
{
    std::vector<int16_t> pcm;
    for (size_t i = 0; i < Count; ++i) {
        pcm.push_back(Left);
        pcm.push_back(Right);
    }
    return pcm;
}

TAudioLevels Measure(const std::vector<int16_t>& Pcm)
{
    // The meter counts frames, not samples: the 2048 values of a 1024-frame block are passed as
    // 1024.
    return MeasureStereoBlock(Pcm.data(), static_cast<uint32_t>(Pcm.size() / 2));
}

TEST(AudioLevels, SilenceConstantAndFullScaleSample)
{
    const TAudioLevels silence = Measure(Frames(1024, 0, 0));
    EXPECT_EQ(silence.PeakLeft, 0.0f);
    EXPECT_EQ(silence.PeakRight, 0.0f);
    // Zero amplitude has no finite logarithm, so silence reads as the floor of -96 dBFS.
    EXPECT_EQ(silence.RmsLeftDbfs, -96.0f);
    EXPECT_EQ(silence.RmsRightDbfs, -96.0f);

    // 16384 / 32768 is exactly 0.5, so the peaks can be compared without a tolerance; 20 *
    // log10(0.5) is -6.0206.
    const TAudioLevels half = Measure(Frames(1024, 16384, 16384));
    EXPECT_EQ(half.PeakLeft, 0.5f);
    EXPECT_EQ(half.PeakRight, 0.5f);
    EXPECT_NEAR(half.RmsLeftDbfs, -6.0206, 1e-3);
    EXPECT_NEAR(half.RmsRightDbfs, -6.0206, 1e-3);

    std::vector<int16_t> one = Frames(1000, 0, 0);
    // Index 2 * 500 is the left sample of frame 500. The magnitude of -32768 does not fit in
    // int16_t, so this also covers taking the absolute value in a wider type.
    one[2 * 500] = -32768;
    const TAudioLevels spike = Measure(one);
    EXPECT_EQ(spike.PeakLeft, 1.0f);
    EXPECT_EQ(spike.PeakRight, 0.0f);
    // One full-scale sample in 1000: RMS amplitude sqrt(1/1000), -30 dB.
    EXPECT_NEAR(spike.RmsLeftDbfs, -30.0, 1e-3);
    EXPECT_EQ(spike.RmsRightDbfs, -96.0f);
}

TEST(AudioLevels, ChannelsAreMeteredApartAndShapesReadAsExpected)
{
    // Left full-scale square wave, right full-scale sine at 1 kHz.
    std::vector<int16_t> pcm;
    for (int i = 0; i < ZOR_PCM_SAMPLE_RATE; ++i) {
        pcm.push_back((i / 22) % 2 ? int16_t(-32768) : int16_t(32767));
        pcm.push_back(static_cast<int16_t>(
            std::lround(32767.0 * std::sin(2 * M_PI * 1000.0 * i / double(ZOR_PCM_SAMPLE_RATE)))));
    }
    const TAudioLevels l = Measure(pcm);
    EXPECT_EQ(l.PeakLeft, 1.0f);
    EXPECT_NEAR(l.RmsLeftDbfs, 0.0, 1e-3);
    EXPECT_LE(l.RmsLeftDbfs, 0.0f);
    // The sine tops out at 32767 / 32768, about 0.99997, hence the tolerance. Its RMS is the peak
    // divided by sqrt(2), or -3.01 dB.
    EXPECT_NEAR(l.PeakRight, 1.0, 1e-4);
    EXPECT_NEAR(l.RmsRightDbfs, -3.01, 0.01);
}

TEST(AudioLevels, UnalignedBlockIsRead)
{
    const std::vector<int16_t> pcm = Frames(16, 16384, -16384);
    // The spare byte lets the samples start at an odd address, where reading them through an
    // int16_t pointer would be undefined behaviour.
    std::vector<unsigned char> bytes(pcm.size() * 2 + 1);
    std::memcpy(bytes.data() + 1, pcm.data(), pcm.size() * 2);
    const TAudioLevels l = MeasureStereoBlock(bytes.data() + 1, 16);
    EXPECT_EQ(l.PeakLeft, 0.5f);
    EXPECT_EQ(l.PeakRight, 0.5f);
}

TEST(AudioLevels, DbfsFloorAndCeiling)
{
    struct Case {
        double Amplitude;
        float Expected;
    };
    // 1.584893e-5 is 10^(-96/20), the floor itself; 1.0e-5 would be -100 dB and is raised to it,
    // while 2.0e-5 lies just above. 1.5 would be +3.5 dB and is cut to 0.
    const Case cases[] = {
        {0.0, -96.0f},       {1.584893e-5, -96.0f}, {1.0e-5, -96.0f},
        {2.0e-5, -93.9794f}, {0.5, -6.0206f},        {1.0, 0.0f},
        {1.5, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AmplitudeToDbfs(c.Amplitude), c.Expected, 1e-3) << c.Amplitude;
    EXPECT_EQ(AmplitudeToDbfs(1.5), 0.0f);
}

TEST(AudioNames, DecodingFallsBackToLatin1)
{
    struct Case {
        const char* Bytes;
        std::u16string Expected;
    };
    // One invalid sequence makes the whole name Latin-1: 0xC1 followed by "u" is not UTF-8, and
    // neither is 0xE7 followed by 0xE3.
    const Case cases[] = {
        {nullptr, u""},
        {"", u""},
        {"Monitor of Null Output", u"Monitor of Null Output"},
        {"Microfone \xC3\x81udio USB", u"Microfone Áudio USB"},
        {"Microfone \xC1udio USB", u"Microfone Áudio USB"},  // Latin-1, not valid UTF-8
        {"Placa \xE7\xE3o", u"Placa ção"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeDeviceName(c.Bytes), c.Expected) << (c.Bytes ? c.Bytes : "(null)");
}

TEST(AudioNames, ComparisonIgnoresAsciiCaseOnly)
{
    EXPECT_TRUE(SameDeviceName(u"USB Audio CODEC", u"usb audio codec"));
    EXPECT_TRUE(SameDeviceName(u"", u""));
    EXPECT_FALSE(SameDeviceName(u"Áudio", u"áudio"));
    EXPECT_FALSE(SameDeviceName(u"USB Audio", u"USB Audio 2"));
    EXPECT_FALSE(SameDeviceName(u"USB Audio", u"USB Audix"));
}

TEST(AudioSync, ManualResetEventStaysSignalled)
{
    TManualResetEvent event;
    EXPECT_FALSE(event.WaitFor(0));
    std::thread setter([&] { event.Set(); });
    EXPECT_TRUE(event.WaitFor(10000));
    setter.join();
    // Two waits in a row succeed because a wait does not consume the signal; only Reset clears it.
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_TRUE(event.WaitFor(0));
    event.Reset();
    const uint64_t before = AudioTickCount();
    EXPECT_FALSE(event.WaitFor(50));
    // One tick less than the 50 asked for, since the tick count is in whole units and the start
    // may fall within one.
    EXPECT_GE(AudioTickCount() - before, 49u);
}

} // namespace
