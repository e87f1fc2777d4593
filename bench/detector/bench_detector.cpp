// Throughput of ZORDet_ProcessPcm over one hour of stereo 44.1 kHz PCM fed as 100 ms
// blocks, against what a competent level meter does with the same blocks: an exact integer
// sum of squares in one pass, then the RMS (uAnchorRms.cpp), built with the module's flags;
// the same source built with the vectoriser's full cost model shows what vectorising would
// bring. The hour is one minute of varied audio (speech-like bursts and pauses) played 60
// times. The sides take turns in five rounds, in a rotating order; min and median count.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "uBenchRounds.h"
#include "uZORContracts.h"
#include "uZORModuleClient.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlockFrames = 4410;
constexpr uint32_t kBlockBytes = kBlockFrames * 4;
constexpr int kMinuteBlocks = 600;
constexpr int kPasses = 60;

std::vector<int16_t> MakeMinute()
{
    std::vector<int16_t> pcm(static_cast<size_t>(kMinuteBlocks) * kBlockFrames * 2);
    uint32_t noise = 12345;
    for (size_t f = 0; f < pcm.size() / 2; ++f) {
        const double t = static_cast<double>(f) / kRate;
        // 3 s of tone and noise, then 2 s of near silence.
        const double gain = std::fmod(t, 5.0) < 3.0 ? 0.3 : 0.0005;
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<int32_t>(noise >> 16) - 32768) / 32768.0;
        const double v = gain * (0.7 * std::sin(2 * M_PI * 440 * t) + 0.3 * n);
        pcm[2 * f] = static_cast<int16_t>(std::lround(v * 32767));
        pcm[2 * f + 1] = static_cast<int16_t>(std::lround(v * 0.8 * 32767));
    }
    return pcm;
}

double Seconds(std::chrono::steady_clock::duration D)
{
    return std::chrono::duration<double>(D).count();
}

int GEvents = 0;
void CountEvent(int32_t, float, void*) { ++GEvents; }

constexpr int kRounds = 5;

} // namespace

// uAnchorRms.cpp, built twice.
double AnchorRms(const int16_t* Samples, uint32_t Count);
double AnchorRmsVectorised(const int16_t* Samples, uint32_t Count);

int main()
{
    TZORModuleClient<TZORDetectorExports> lib;
    if (const std::string error = lib.Load(ZOR_BENCH_APPDIR); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const auto configure = lib.DetConfigure;
    const auto process = lib.DetProcessPcm;
    const auto setCallback = lib.DetSetEventCallback;
    // A tolerance of 1 s so that the pauses raise and clear alerts along the way.
    configure(ZOR_TRUE, -40.0f, 1);
    setCallback(&CountEvent, nullptr);

    const std::vector<int16_t> minute = MakeMinute();
    const auto* bytes = reinterpret_cast<const unsigned char*>(minute.data());
    const double totalMb = static_cast<double>(kBlockBytes) * kMinuteBlocks * kPasses / 1e6;

    auto runDetector = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        for (int p = 0; p < kPasses; ++p)
            for (int b = 0; b < kMinuteBlocks; ++b)
                if (process(bytes + static_cast<size_t>(b) * kBlockBytes, kBlockBytes, kRate, 2, 16))
                    return -1.0;
        return Seconds(std::chrono::steady_clock::now() - t0);
    };
    volatile double sink = 0;
    auto runAnchor = [&](double (*Rms)(const int16_t*, uint32_t)) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int p = 0; p < kPasses; ++p)
            for (int b = 0; b < kMinuteBlocks; ++b)
                sink = sink + Rms(minute.data() + static_cast<size_t>(b) * kBlockFrames * 2, kBlockFrames * 2);
        return Seconds(std::chrono::steady_clock::now() - t0);
    };

    std::vector<double> times[3];  // detector, anchor, vectorised anchor
    for (int round = 0; round < kRounds; ++round)
        for (int turn = 0; turn < 3; ++turn) {
            // Rotated every round, so that no side always runs first or last.
            const int side = (round + turn) % 3;
            const double t = side == 0 ? runDetector() : runAnchor(side == 1 ? &AnchorRms : &AnchorRmsVectorised);
            if (t < 0)
                return 1;
            times[side].push_back(t);
        }

    std::printf("detector: 1 h of 44.1 kHz stereo PCM (%.0f MB) in %d blocks of 100 ms, %d rounds\n", totalMb,
                kMinuteBlocks * kPasses, kRounds);
    const char* names[3] = {"ZORDet_ProcessPcm", "integer sum of squares", "the same, vectorised"};
    for (int side = 0; side < 3; ++side) {
        const double best = Smallest(times[side]);
        std::printf("  %-24s min %7.3f s  median %7.3f s  %7.0f MB/s", names[side], best, Median(times[side]),
                    totalMb / best);
        if (side == 0)
            std::printf("  %7.0fx real time  (%d events)", 3600.0 / best, GEvents / kRounds);
        std::printf("\n");
    }
    for (int anchor = 1; anchor < 3; ++anchor)
        std::printf("  ratio detector / %s throughput: %.2f of min, %.2f of median\n",
                    anchor == 1 ? "anchor" : "vectorised anchor", Smallest(times[anchor]) / Smallest(times[0]),
                    Median(times[anchor]) / Median(times[0]));
    return 0;
}
