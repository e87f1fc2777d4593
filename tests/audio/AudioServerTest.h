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
#include "uPipeFeeder.h"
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

class AudioServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Pulse.Start()) << Pulse.LastError();
        Module = std::make_unique<TAudioModule>();
        Status.Attach(*Module);
        Pcm.Attach(*Module);
        ASSERT_EQ(Module->InitializeDefault(), ERR_OK) << Utf16ToUtf8(Module->LastErrorText());
        ToneName = Utf8ToUtf16(TPulseFixture::ToneSourceDescription);
        ASSERT_TRUE(WaitUntil([&] { return Module->FindDevice(ToneName) >= 0; }, 5000));
        Tone = Module->FindDevice(ToneName);
    }

    void TearDown() override
    {
        if (Module) {
            Module->AudioSetPcmCallback(nullptr, nullptr);
            Module->AudioSetStatusCallback(nullptr, nullptr);
            Module->AudioShutdown();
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
