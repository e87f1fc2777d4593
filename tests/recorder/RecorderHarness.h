// Test harness for the recorder module: loads ZOR_Recorder.so from the program folder,
// records its events (with a gate that can hold a writer inside an event), generates a
// deterministic stereo test signal, pushes it paced by what the writers have consumed (so a
// test never overflows a ring by accident), and decodes MP3 files with libmpg123.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "uMp3Decode.h"
#include "uPollUntil.h"
#include "uScratchFolder.h"
#include "uSmallFilesystem.h"
#include "uZORContracts.h"
#include "uZORModuleClient.h"

struct TRecorderModule : TZORModuleClient<TZORRecorderExports> {
    // Loads <program folder>/ZOR_Recorder.so; false with Error set.
    bool Load(std::string& Error);
    // The module's last error text in UTF-8 (and its code through Code when given).
    std::string LastErrorText(int32_t* Code = nullptr);
    TZORRecorderSlotStatus Status(int32_t Slot);
    // Configures a slot; returns the export's code.
    int32_t Configure(int32_t Slot, bool Enabled, int32_t SplitMinutes, int32_t Kbps, const std::string& Folder);
};

// The library folder of the audio library layer in the program folder.
std::u16string LibraryFolder();

struct TRecEvent {
    int32_t Slot;
    int32_t Code;
    int32_t Error;
    std::string Detail;
    int64_t UnixTime;  // when the callback ran
};

// Collects events from the module's callback; optionally holds the writer that raises a
// chosen event inside the callback until Release (the writer's thread then does nothing).
class TEventLog {
public:
    static void Callback(int32_t Slot, int32_t Code, int32_t Error, const char16_t* Detail, void* User);

    // Forgets the events so far (no writer may be running).
    void Reset();
    std::vector<TRecEvent> Events();
    std::vector<TRecEvent> EventsOf(int32_t Slot);
    int Count(int32_t Slot, int32_t Code);
    // Bounded wait until Pred holds for the events so far.
    bool WaitFor(const std::function<bool(const std::vector<TRecEvent>&)>& Pred, int TimeoutMs = 30000);
    bool WaitForCount(int32_t Slot, int32_t Code, int N, int TimeoutMs = 30000);

    // Holds the Nth (1-based) event Code of Slot inside the callback.
    void ArmGate(int32_t Slot, int32_t Code, int Nth = 1);
    bool WaitGateReached(int TimeoutMs = 30000);
    void ReleaseGate();

private:
    std::mutex FLock;
    std::condition_variable FCond;
    std::vector<TRecEvent> FEvents;
    bool FGateArmed = false;
    int32_t FGateSlot = 0, FGateCode = 0;
    int FGateNth = 0;
    bool FGateReached = false, FGateOpen = false;
};

// Deterministic stereo 16-bit signal: tones with a slow envelope, so that shifted, missing
// or reordered audio is seen in the decoded content.
int16_t SignalSample(int64_t Frame, int Channel);
void FillSignal(std::vector<int16_t>& Pcm, int64_t FirstFrame, int64_t Frames);

// Pushes Frames frames of the signal from FirstFrame in blocks of BlockFrames, keeping at
// most AheadFrames unconsumed for every watched slot that is not in state 3. Consumption of
// a slot = (files opened - 1) * SegmentFrames + ElapsedSeconds * rate (never overestimated).
struct TPacedPush {
    TRecorderModule* Module = nullptr;
    TEventLog* Log = nullptr;
    std::vector<int32_t> Slots{0};
    std::vector<int64_t> SegmentFrames{2646000};
    int64_t BlockFrames = 4410;
    int64_t AheadFrames = 12 * 44100;
    int TimeoutMs = 60000;  // without progress
    // The signal pushed (Pcm, FirstFrame, Frames); FillSignal when empty.
    std::function<void(std::vector<int16_t>&, int64_t, int64_t)> Fill;

    // Frames already pushed before this object's first Push (for the consumption estimate).
    int64_t Pushed = 0;
    bool Push(int64_t FirstFrame, int64_t Frames, std::string& Error);
    int64_t Consumed(int32_t Slot, int64_t SegmentFrames);
};

// Decoded frame count, or -1 (with a test failure message in Error).
int64_t DecodedFrames(const std::string& Path, std::string& Error, long Rate = 44100, int Channels = 2);
// What the file's Info frame promises a gapless decoder: its frame count times the samples
// of a frame, less encoder delay and padding. -1 without an Info frame (placeholder too).
int64_t InfoFrameSamples(const std::string& Path);
// Signal-to-noise ratio in dB of frames [From, To) of Decoded (stereo) against the signal,
// Decoded's frame 0 being signal frame FirstFrame. To < 0: to the end.
double SnrAgainstSignal(const std::vector<int16_t>& Decoded, int64_t FirstFrame, int64_t From = 0, int64_t To = -1);

void TouchFile(const std::string& Path);
