// Base of the audio module tests that need a sound server: a private PulseAudio server
// (tone source "zor_tone", null sink "zor_null") and a freshly loaded, initialised audio
// module with its status and PCM callbacks recorded.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>
#include <sstream>
#include <string>

#include "AudioModuleClient.h"
#include "PulseFixture.h"
#include "uZORStrings.h"

// The description the server shows for one of its sources (what the module lists as the
// device name), read with pactl; empty when not found.
inline std::string SourceDescription(TPulseFixture& Pulse, const std::string& SourceName)
{
    std::string out;
    if (!Pulse.Pactl({"list", "sources"}, &out))
        return {};
    std::istringstream lines(out);
    std::string line;
    bool inSource = false;
    while (std::getline(lines, line)) {
        const std::string trimmed = TrimBlanks(std::string_view(line));
        if (trimmed.rfind("Name: ", 0) == 0)
            inSource = trimmed.substr(6) == SourceName;
        else if (inSource && trimmed.rfind("Description: ", 0) == 0)
            return trimmed.substr(13);
    }
    return {};
}

// Feeds a pipe source of the fixture with a constant non-silent signal in real time: the
// server reads the FIFO as fast as it is written, so the feeder paces itself by the clock.
// Pausing stops the writes, which is a stall: the channel stays active, no data arrives.
class TPipeFeeder {
public:
    TPipeFeeder(TPulseFixture& Pulse, std::string Name) : FPulse(Pulse), FName(std::move(Name))
    {
        FThread = std::thread([this] { Run(); });
    }
    ~TPipeFeeder()
    {
        FStop = true;
        FThread.join();
    }
    void Pause(bool Paused) { FPaused = Paused; }

private:
    void Run()
    {
        const std::vector<int16_t> block(44100 * 2, 8192);
        const uint64_t start = NowMs();
        uint64_t written = 0;
        while (!FStop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const uint64_t due = (NowMs() - start) * 441 / 10;
            if (!FPaused && due > written)
                FPulse.WritePipe(FName, block.data(), std::min<uint64_t>(due - written, 44100));
            written = due;
        }
    }
    TPulseFixture& FPulse;
    const std::string FName;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FPaused{false};
    std::thread FThread;
};

class AudioServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Pulse.Start()) << Pulse.LastError();
        Module = std::make_unique<TAudioModule>();
        Status.Attach(*Module);
        Pcm.Attach(*Module);
        ASSERT_EQ(Module->InitializeDefault(), 0) << Utf16ToUtf8(Module->LastErrorText());
        ToneName = Utf8ToUtf16(TPulseFixture::ToneSourceDescription);
        ASSERT_TRUE(WaitUntil([&] { return Module->FindDevice(ToneName) >= 0; }, 5000));
        Tone = Module->FindDevice(ToneName);
    }

    void TearDown() override
    {
        if (Module) {
            Module->SetPcmCallback(nullptr, nullptr);
            Module->SetStatusCallback(nullptr, nullptr);
            Module->Shutdown();
        }
        Module.reset();
        Pulse.Stop();
    }

    // Index of a device by its server source name.
    int32_t DeviceOfSource(const std::string& SourceName)
    {
        const std::string description = SourceDescription(Pulse, SourceName);
        return description.empty() ? -1 : Module->FindDevice(Utf8ToUtf16(description));
    }

    // Adds a pipe source fed in real time and returns its device index (-1 on failure).
    int32_t AddFedPipeSource(const std::string& Name, std::unique_ptr<TPipeFeeder>& Feeder)
    {
        if (!Pulse.AddPipeSource(Name))
            return -1;
        Feeder = std::make_unique<TPipeFeeder>(Pulse, Name);
        int32_t index = -1;
        WaitUntil([&] { return (index = DeviceOfSource(Name)) >= 0; }, 5000);
        return index;
    }

    TPulseFixture Pulse;
    std::unique_ptr<TAudioModule> Module;
    TStatusLog Status;
    TPcmLog Pcm;
    std::u16string ToneName;
    int32_t Tone = -1;
};
