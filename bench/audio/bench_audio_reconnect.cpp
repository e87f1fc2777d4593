// Reliability of the audio watchdog: 50 unplug/plug cycles of the capture device on a
// private sound server. Every cycle must give exactly one event 3 and one event 4 and a
// capture that runs again; at the end no thread or descriptor may be left over.
// Prints the worst and median detection (unplug -> event 3) and return (plug -> event 4)
// latencies, measured from the moment the unplug/plug command is issued.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "AudioModuleClient.h"
#include "PulseFixture.h"
#include "uZORStrings.h"

namespace {

int Fail(const std::string& Text)
{
    std::fprintf(stderr, "FAIL: %s\n", Text.c_str());
    return 1;
}

uint64_t Median(std::vector<uint64_t> V)
{
    std::sort(V.begin(), V.end());
    return V.empty() ? 0 : V[V.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows while it runs
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 50;
    TPulseFixture pulse;
    if (!pulse.Start())
        return Fail("sound server: " + pulse.LastError());

    std::vector<uint64_t> loss, back;
    int threadsStart = 0, fdsStart = 0;
    {
        TAudioModule m;
        TStatusLog status;
        TPcmLog pcm;
        status.Attach(m);
        pcm.Attach(m);
        if (m.InitializeDefault() != 0)
            return Fail("initialise: " + Utf16ToUtf8(m.LastErrorText()));
        const std::u16string tone = Utf8ToUtf16(TPulseFixture::ToneSourceDescription);
        int32_t device = -1;
        if (!WaitUntil([&] { return (device = m.FindDevice(tone)) >= 0; }, 5000))
            return Fail("tone source not listed");
        if (m.AudioStartCapture(device, -1, 0) != 0)
            return Fail("start: " + Utf16ToUtf8(m.LastErrorText()));
        if (!WaitUntil([&] { return pcm.Blocks > 0; }, 5000))
            return Fail("no audio");
        // Steady state with a capture running: what every cycle must come back to.
        threadsStart = CountProcEntries("/proc/self/task");
        fdsStart = CountProcEntries("/proc/self/fd");

        // Random pauses before each unplug and plug, so that they fall at every phase of
        // the watchdog's 400 ms pass and 1.5 s probe instead of locking onto one.
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> beforeUnplug(0, 800), beforePlug(0, 1600);
        for (int i = 1; i <= cycles; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(beforeUnplug(random)));
            const size_t from = status.Size();
            const uint64_t unplugAt = NowMs();
            if (!pulse.UnplugSource(TPulseFixture::ToneSourceName))
                return Fail("unplug: " + pulse.LastError());
            auto lost = status.WaitFor(3, 5000, from);
            if (!lost)
                return Fail("cycle " + std::to_string(i) + ": no event 3");
            loss.push_back(lost->AtMs - unplugAt);
            std::this_thread::sleep_for(std::chrono::milliseconds(beforePlug(random)));
            const uint64_t plugAt = NowMs();
            if (!pulse.PlugSource(TPulseFixture::ToneSourceName))
                return Fail("plug: " + pulse.LastError());
            auto found = status.WaitFor(4, 8000, from);
            if (!found)
                return Fail("cycle " + std::to_string(i) + ": no event 4");
            back.push_back(found->AtMs - plugAt);
            if (m.AudioStartCapture(found->Error, -1, 0) != 0)
                return Fail("restart: " + Utf16ToUtf8(m.LastErrorText()));
            const uint64_t blocks = pcm.Blocks;
            if (!WaitUntil([&] { return pcm.Blocks > blocks + 1; }, 5000))
                return Fail("cycle " + std::to_string(i) + ": no audio after the restart");
            if (status.CountOf(3) != static_cast<size_t>(i) || status.CountOf(4) != static_cast<size_t>(i) ||
                status.CountOf(5) != 0)
                return Fail("cycle " + std::to_string(i) + ": events 3/4/5 = " +
                            std::to_string(status.CountOf(3)) + "/" + std::to_string(status.CountOf(4)) +
                            "/" + std::to_string(status.CountOf(5)));
            std::printf("cycle %2d: loss %4llu ms, return %4llu ms\n", i,
                        static_cast<unsigned long long>(loss.back()),
                        static_cast<unsigned long long>(back.back()));
        }
        const int threadsEnd = CountProcEntries("/proc/self/task");
        const int fdsEnd = CountProcEntries("/proc/self/fd");
        std::printf("threads with capture running: %d at start, %d after %d cycles\n", threadsStart,
                    threadsEnd, cycles);
        std::printf("descriptors with capture running: %d at start, %d after %d cycles\n", fdsStart,
                    fdsEnd, cycles);
        if (threadsEnd != threadsStart || fdsEnd != fdsStart)
            return Fail("leaked threads or descriptors");
        m.AudioSetStatusCallback(nullptr, nullptr);
        m.AudioSetPcmCallback(nullptr, nullptr);
        m.AudioShutdown();
    }
    std::printf("detection (unplug -> event 3): worst %llu ms, median %llu ms\n",
                static_cast<unsigned long long>(*std::max_element(loss.begin(), loss.end())),
                static_cast<unsigned long long>(Median(loss)));
    std::printf("return (plug -> event 4): worst %llu ms, median %llu ms\n",
                static_cast<unsigned long long>(*std::max_element(back.begin(), back.end())),
                static_cast<unsigned long long>(Median(back)));
    std::printf("OK: %d cycles, one event 3 and one event 4 each\n", cycles);
    return 0;
}
