// Test harness for the recorder module; see RecorderHarness.h.
#include "RecorderHarness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "uInfoFrame.h"
#include "uZORStrings.h"

namespace {

// One full turn in radians, so that sin(TwoPi * f * t) makes f cycles per second of t.
constexpr double TwoPi = 6.283185307179586;

} // namespace

bool TRecorderModule::Load(std::string& Error)
{
    // Qualified because this Load hides the base class's one. The base returns the error text, and
    // an empty text means success.
    Error = TZORModuleClient::Load(ZOR_TEST_APPDIR);
    return Error.empty();
}

std::string TRecorderModule::LastErrorText(int32_t* Code)
{
    // Zeroed first, so a buffer the export leaves untouched converts to an empty string.
    char16_t buf[1024] = {};
    const int32_t code = RecGetLastError(buf, 1024);
    if (Code != nullptr)
        *Code = code;
    return Utf16ToUtf8(buf);
}

TZORRecorderSlotStatus TRecorderModule::Status(int32_t Slot)
{
    TZORRecorderSlotStatus status;
    // Filled with a nonzero pattern, so a field the export does not write shows up as garbage
    // instead of passing for a plausible zero.
    std::memset(&status, 0xEE, sizeof status);
    RecGetSlotStatus(Slot, &status);
    return status;
}

int32_t TRecorderModule::Configure(int32_t Slot, bool Enabled, int32_t SplitMinutes, int32_t Kbps,
                                   const std::string& Folder)
{
    TZORRecorderConfig config;
    std::memset(&config, 0, sizeof config);
    config.StructSize = sizeof config;
    config.Enabled = ZORBoolOf(Enabled);
    config.SplitMinutes = SplitMinutes;
    config.BitrateKbps = Kbps;
    CopyToWideBuffer(Utf8ToUtf16(Folder), config.OutputFolder, ZOR_FOLDER_CHARS);
    return RecConfigureSlot(Slot, &config);
}

std::u16string LibraryFolder() { return Utf8ToUtf16(std::string(ZOR_TEST_APPDIR) + "/Bibliotecas"); }

// Runs on the thread that raises the event; User is the TEventLog given at registration. The event
// is stored before the gate is checked, so it counts itself: with Nth = 2, the second matching
// event finds n == 2 and is held.
void TEventLog::Callback(int32_t Slot, int32_t Code, int32_t Error, const char16_t* Detail, void* User)
{
    auto* self = static_cast<TEventLog*>(User);
    std::unique_lock<std::mutex> lock(self->FLock);
    self->FEvents.push_back({Slot, Code, Error, Utf16ToUtf8(Detail ? Detail : u""), int64_t(::time(nullptr))});
    bool hold = false;
    if (self->FGateArmed && Slot == self->FGateSlot && Code == self->FGateCode) {
        int n = 0;
        // Counts from the last Reset, not from ArmGate, so matching events already in the log use
        // up part of Nth.
        for (const auto& e : self->FEvents)
            n += (e.Slot == Slot && e.Code == Code);
        if (n == self->FGateNth) {
            hold = true;
            self->FGateReached = true;
        }
    }
    // Must come before the hold: it wakes WaitFor and WaitGateReached while this thread is about
    // to block.
    self->FCond.notify_all();
    // The wait gives up FLock, so other threads can still read the log, and other callbacks can
    // add to it, while this one is held.
    if (hold)
        self->FCond.wait(lock, [self] { return self->FGateOpen; });
}

// Also closes the gate. A callback still waiting on it would find FGateOpen false again and stay
// held, so release it and let the writer end first.
void TEventLog::Reset()
{
    std::lock_guard<std::mutex> lock(FLock);
    FEvents.clear();
    FGateArmed = false;
    FGateReached = false;
    FGateOpen = false;
}

std::vector<TRecEvent> TEventLog::Events()
{
    std::lock_guard<std::mutex> lock(FLock);
    return FEvents;
}

std::vector<TRecEvent> TEventLog::EventsOf(int32_t Slot)
{
    std::vector<TRecEvent> out;
    // Events() returns a copy, so the filtering runs without the lock.
    for (auto& e : Events())
        if (e.Slot == Slot)
            out.push_back(e);
    return out;
}

int TEventLog::Count(int32_t Slot, int32_t Code)
{
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(std::count_if(FEvents.begin(), FEvents.end(),
                                          [&](const TRecEvent& e) { return e.Slot == Slot && e.Code == Code; }));
}

bool TEventLog::WaitFor(const std::function<bool(const std::vector<TRecEvent>&)>& Pred, int TimeoutMs)
{
    // Pred runs with FLock held and must look only at the vector it is given; calling Count or
    // Events from it would lock the same mutex twice. On timeout the result is Pred's last value.
    std::unique_lock<std::mutex> lock(FLock);
    return FCond.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [&] { return Pred(FEvents); });
}

bool TEventLog::WaitForCount(int32_t Slot, int32_t Code, int N, int TimeoutMs)
{
    return WaitFor(
        [&](const std::vector<TRecEvent>& events) {
            return std::count_if(events.begin(), events.end(),
                                 [&](const TRecEvent& e) { return e.Slot == Slot && e.Code == Code; }) >= N;
        },
        TimeoutMs);
}

void TEventLog::ArmGate(int32_t Slot, int32_t Code, int Nth)
{
    std::lock_guard<std::mutex> lock(FLock);
    FGateArmed = true;
    FGateSlot = Slot;
    FGateCode = Code;
    FGateNth = Nth;
    FGateReached = false;
    FGateOpen = false;
}

bool TEventLog::WaitGateReached(int TimeoutMs)
{
    std::unique_lock<std::mutex> lock(FLock);
    return FCond.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [this] { return FGateReached; });
}

void TEventLog::ReleaseGate()
{
    std::lock_guard<std::mutex> lock(FLock);
    FGateOpen = true;
    // Disarmed as well, so later matching events pass without being held.
    FGateArmed = false;
    FCond.notify_all();
}

// Each channel peaks below full scale (0.35 + 0.25 = 0.60 on channel 0, 0.55 on channel 1), so the
// scaled value fits 16 bits without clipping. The value depends only on Frame and Channel, which
// lets SnrAgainstSignal recompute it.
int16_t SignalSample(int64_t Frame, int Channel)
{
    // Frequencies and envelope periods share no short period with the sample rate or with
    // block and segment lengths, so any shift changes the content.
    const double t = double(Frame) / 44100.0;
    double v;
    if (Channel == 0) {
        const double env = 0.5 + 0.5 * std::sin(TwoPi * t / 0.731);
        v = 0.35 * std::sin(TwoPi * 437.3 * t) + 0.25 * env * std::sin(TwoPi * 2991.7 * t);
    } else {
        const double env = 0.5 + 0.5 * std::sin(TwoPi * t / 1.37);
        v = 0.35 * env * std::sin(TwoPi * 661.9 * t) + 0.2 * std::sin(TwoPi * 2503.3 * t);
    }
    return static_cast<int16_t>(std::lround(v * 32767.0));
}

void FillSignal(std::vector<int16_t>& Pcm, int64_t FirstFrame, int64_t Frames)
{
    Pcm.resize(static_cast<size_t>(Frames) * 2);
    for (int64_t i = 0; i < Frames; ++i) {
        Pcm[2 * i] = SignalSample(FirstFrame + i, 0);
        Pcm[2 * i + 1] = SignalSample(FirstFrame + i, 1);
    }
}

// With 2 files opened, segments of 2646000 frames and 10 s elapsed, this gives 2646000 + 441000 =
// 3087000. If a file opens between the two reads, the old count meets the new file's small elapsed
// time and the result is too low. In the opposite order, a new count with the old file's 59 s
// would add almost a whole segment.
int64_t TPacedPush::Consumed(int32_t Slot, int64_t Segment)
{
    const int opens =
        Log->Count(Slot, ZOR_REC_EVENT_FILE_CREATED); // read before the status: never overestimates
    const TZORRecorderSlotStatus status = Module->Status(Slot);
    if (opens == 0)
        return 0;
    return int64_t(opens - 1) * Segment + int64_t(status.ElapsedSeconds) * 44100;
}

bool TPacedPush::Push(int64_t FirstFrame, int64_t Frames, std::string& Error)
{
    std::vector<int16_t> block;
    for (int64_t done = 0; done < Frames;) {
        const int64_t n = std::min(BlockFrames, Frames - done);
        auto lastProgress = std::chrono::steady_clock::now();
        // No slot has consumed -1 frames, so the first full pass counts as progress and starts the
        // timeout.
        int64_t lastConsumed = -1;
        for (;;) {
            bool room = true;
            int64_t least = INT64_MAX;
            for (size_t i = 0; i < Slots.size(); ++i) {
                // A slot in the error state may consume nothing more, so waiting for it would
                // stall the others.
                if (Module->Status(Slots[i]).State == ZOR_REC_STATE_ERROR)
                    continue;
                // Slots beyond the end of SegmentFrames use its last entry, so one entry serves
                // them all; the list must not be empty.
                const int64_t consumed = Consumed(Slots[i], SegmentFrames[std::min(i, SegmentFrames.size() - 1)]);
                least = std::min(least, consumed);
                // With the defaults and nothing consumed, 120 blocks of 4410 reach exactly 529200
                // and pass; the next one waits.
                if (Pushed + n - consumed > AheadFrames)
                    room = false;
            }
            if (room)
                break;
            // Progress is judged by the slowest slot, so a fast one cannot hide a stuck one.
            if (least != lastConsumed) {
                lastConsumed = least;
                lastProgress = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(TimeoutMs)) {
                Error = "writers made no progress";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (Fill)
            Fill(block, FirstFrame + done, n);
        else
            FillSignal(block, FirstFrame + done, n);
        // Four bytes a frame: two channels of 16 bits. Fill must therefore leave at least n frames
        // in block.
        Module->RecPushPcm(block.data(), static_cast<uint32_t>(n * 4));
        // Kept across calls, so consecutive Push calls go on with the same estimate.
        Pushed += n;
        done += n;
    }
    return true;
}

int64_t DecodedFrames(const std::string& Path, std::string& Error, long Rate, int Channels)
{
    std::vector<int16_t> pcm;
    if (!DecodeMp3(Path, pcm, Error, Rate, Channels))
        return -1;
    // The vector holds interleaved samples: 88200 of them in stereo are 44100 frames.
    return static_cast<int64_t>(pcm.size() / Channels);
}

int64_t InfoFrameSamples(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    std::vector<uint8_t> head(4096);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    // A file shorter than the buffer is cut to what was read; one that cannot be opened gives 0
    // bytes and so -1.
    head.resize(size_t(in.gcount()));
    if (head.size() < 4)
        return -1;
    const uint32_t header = Mp3HeaderAt(head.data());
    const size_t first = Mp3FrameBytes(header);
    TInfoFields info;
    // The length checks come first, so the two readers get only a frame that lies wholly inside
    // head.
    if (first == 0 || first > head.size() || IsInfoPlaceholder(head.data(), first) ||
        !ReadInfoFrame(head.data(), first, info))
        return -1;
    const int64_t perFrame = ((header >> 19) & 3) == 3 ? 1152 : 576;  // MPEG-1, else 2 / 2.5
    // For example, 40 MPEG-1 frames with delay 576 and padding 1000 give 46080 - 1576 = 44504.
    return int64_t{info.Frames} * perFrame - info.EncoderDelay - info.Padding;
}

double SnrAgainstSignal(const std::vector<int16_t>& Decoded, int64_t FirstFrame, int64_t From, int64_t To)
{
    double signal = 0, noise = 0;
    const int64_t frames = static_cast<int64_t>(Decoded.size() / 2);
    if (To < 0 || To > frames)
        To = frames;
    for (int64_t i = From; i < To; ++i)
        for (int c = 0; c < 2; ++c) {
            const double s = SignalSample(FirstFrame + i, c);
            const double d = s - Decoded[2 * i + c];
            signal += s * s;
            noise += d * d;
        }
    // An exact match has no noise, and neither has an empty range; a fixed high value avoids
    // dividing by zero.
    if (noise <= 0)
        return 200.0;
    // Sums of squares are powers, hence the factor 10: an error a tenth of the signal's amplitude
    // gives 20 dB.
    return 10.0 * std::log10(signal / noise);
}

// Append mode creates a missing file and leaves an existing one's content alone.
void TouchFile(const std::string& Path) { std::ofstream(Path, std::ios::app); }
