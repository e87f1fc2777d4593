// Throughput of ZORDet_ProcessPcm over one hour of stereo 44.1 kHz PCM fed as 100 ms
// blocks, against a plain double-precision sum-of-squares loop over the same blocks.
// The hour is one minute of varied audio (speech-like bursts and pauses) played 60 times.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

} // namespace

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

    const auto t0 = std::chrono::steady_clock::now();
    for (int p = 0; p < kPasses; ++p)
        for (int b = 0; b < kMinuteBlocks; ++b)
            if (process(bytes + static_cast<size_t>(b) * kBlockBytes, kBlockBytes, kRate, 2, 16))
                return 1;
    const double detector = Seconds(std::chrono::steady_clock::now() - t0);

    volatile double sink = 0;
    const auto t1 = std::chrono::steady_clock::now();
    for (int p = 0; p < kPasses; ++p)
        for (int b = 0; b < kMinuteBlocks; ++b) {
            const unsigned char* block = bytes + static_cast<size_t>(b) * kBlockBytes;
            double sum = 0;
            for (uint32_t i = 0; i < kBlockBytes / 2; ++i) {
                int16_t s;
                std::memcpy(&s, block + 2 * i, 2);
                const double v = s / 32768.0;
                sum += v * v;
            }
            sink = sink + std::sqrt(sum / (kBlockBytes / 2));
        }
    const double plain = Seconds(std::chrono::steady_clock::now() - t1);

    std::printf("detector: 1 h of 44.1 kHz stereo PCM (%.0f MB) in %d blocks of 100 ms\n",
                totalMb, kMinuteBlocks * kPasses);
    std::printf("  ZORDet_ProcessPcm      %8.3f s  %8.0f MB/s  %8.0fx real time  (%d events)\n",
                detector, totalMb / detector, 3600.0 / detector, GEvents);
    std::printf("  plain sum of squares   %8.3f s  %8.0f MB/s\n", plain, totalMb / plain);
    std::printf("  ratio detector/plain throughput: %.2f\n", plain / detector);
    return 0;
}
