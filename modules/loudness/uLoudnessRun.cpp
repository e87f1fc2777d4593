// One run of the loudness record; see uLoudnessRun.h.
#include "uLoudnessRun.h"

#include <cmath>
#include <new>

#include "uZORContracts.h"
#include "uZORStrings.h"

namespace {

// About 12 s of 44.1 kHz stereo: the thread measures a hundred times faster than real time,
// so only a machine that starves it for that long makes the ring drop audio.
constexpr size_t kRingBytes = 2u << 20;

} // namespace

TLoudnessRun::TLoudnessRun(const TMeasureSettings& Settings, TLoudnessRecord& Record,
                           TLoudnessDisplay& Display, TLoudnessRecord::TReport Report)
    : FSettings(Settings),
      FRecord(Record),
      FDisplay(Display),
      FReport(std::move(Report)),
      FFrameBytes(2u * Settings.Channels),
      FQueue(kRingBytes, FFrameBytes)
{
    FBlock.resize(FQueue.MaxBlockBytes());
    FMeasure = std::make_unique<TLoudnessMeasure>(FSettings, [this](int32_t Slot, const TLoudnessFigures& F) {
        if (!FSlotEnded[static_cast<size_t>(Slot)])
            FRecord.SegmentMeasured(Slot, F);
    });
    FRecord.BeginRun();
    FDisplay.ShortTermLufs.store(-HUGE_VALF);
    FDisplay.SegmentLufs.store(-HUGE_VALF);
    FDisplay.TakenFrames.store(0);
    FDisplay.Measuring.store(true);
    FThread = std::thread([this] { Execute(); });
}

TLoudnessRun::~TLoudnessRun()
{
    Stop();
}

void TLoudnessRun::Wake()
{
    FWake.fetch_add(1, std::memory_order_release);
    FWake.notify_one();
}

void TLoudnessRun::Push(const void* Data, uint32_t ByteLen)
{
    FQueue.Write(Data, ByteLen);
    Wake();
}

void TLoudnessRun::RecorderEvent(int32_t Slot, int32_t EventCode, const char16_t* Detail)
{
    if (Slot < 0 || Slot >= kLoudnessSlots)
        return;
    if (EventCode != ZOR_REC_EVENT_FILE_CREATED && EventCode != ZOR_REC_EVENT_FILE_CLOSED &&
        EventCode != ZOR_REC_EVENT_FILE_DISCARDED && EventCode != ZOR_REC_EVENT_FATAL)
        return;
    TEvent event{Slot, EventCode, WideToUtf8(Detail), std::time(nullptr)};
    {
        std::lock_guard<std::mutex> lock(FEventLock);
        FEvents.push_back(std::move(event));
    }
    Wake();
}

void TLoudnessRun::Stop()
{
    if (!FThread.joinable())
        return;
    FStopping.store(true, std::memory_order_release);
    Wake();
    FThread.join();
    FDisplay.Measuring.store(false);
}

bool TLoudnessRun::TakeEvents()
{
    std::deque<TEvent> events;
    {
        std::lock_guard<std::mutex> lock(FEventLock);
        events.swap(FEvents);
    }
    for (const TEvent& e : events) {
        switch (e.Code) {
        case ZOR_REC_EVENT_FILE_CREATED:
            FRecord.FileCreated(e.Slot, e.Path, e.When);
            break;
        case ZOR_REC_EVENT_FILE_CLOSED:
        case ZOR_REC_EVENT_FILE_DISCARDED: // closed without audio and removed: it takes its
                                           // segment (if any) along, with no line
            FRecord.FileClosed(e.Slot, e.Path);
            break;
        case ZOR_REC_EVENT_FATAL:
            // The slot writes nothing more: what it measured so far goes with the file the
            // failure closed, and later segments are nobody's. The audio pushed before the
            // event (the recorder writes behind the push) is measured first.
            TakePcm();
            if (!FSlotEnded[static_cast<size_t>(e.Slot)] && FMeasure) {
                const TLoudnessFigures soFar = FMeasure->SoFar(e.Slot);
                if (soFar.Frames > 0)
                    FRecord.SegmentMeasured(e.Slot, soFar);
            }
            FSlotEnded[static_cast<size_t>(e.Slot)] = true;
            break;
        default:
            break;
        }
    }
    return !events.empty();
}

void TLoudnessRun::Measure(const int16_t* Samples, size_t Frames, uint64_t Missed)
{
    if (Missed > 0)
        FReport(-1, ZOR_LOUD_EVENT_AUDIO_UNMEASURED, 0,
                StrFormat("Registro de loudness: %.1f s de áudio sem medição (processamento atrasado); os "
                          "valores dos arquivos em andamento não incluem esse trecho.",
                          static_cast<double>(Missed) / FSettings.SampleRate));
    if (!FMeasure)
        return;
    try {
        if (Missed > 0)
            FMeasure->Skip(static_cast<size_t>(Missed));
        FMeasure->Add(Samples, Frames);
        FDisplay.ShortTermLufs.store(static_cast<float>(FMeasure->ShortTerm()));
        FDisplay.SegmentLufs.store(static_cast<float>(FMeasure->SegmentIntegrated()));
    } catch (const std::bad_alloc&) {
        FMeasure.reset();
        FDisplay.Measuring.store(false);
        FReport(-1, ZOR_LOUD_EVENT_AUDIO_UNMEASURED, ENOMEM,
                "Registro de loudness interrompido até a próxima gravação: memória insuficiente.");
    }
}

bool TLoudnessRun::TakePcm()
{
    bool any = false;
    TPcmQueue::TBlock block;
    while (FQueue.Read(FBlock.data(), block)) {
        any = true;
        Measure(reinterpret_cast<const int16_t*>(FBlock.data()), block.Bytes / FFrameBytes,
                block.MissedFrames);
        FDisplay.TakenFrames.fetch_add(static_cast<int64_t>(block.MissedFrames + block.Bytes / FFrameBytes));
    }
    return any;
}

void TLoudnessRun::Execute()
{
    for (;;) {
        const uint32_t seen = FWake.load(std::memory_order_acquire);
        const bool stopping = FStopping.load(std::memory_order_acquire);
        // Events first: a file's close may already wait for the figures the PCM completes.
        bool busy = TakeEvents();
        busy = TakePcm() || busy;
        if (stopping && !busy)
            break;
        if (!busy)
            FWake.wait(seen, std::memory_order_acquire);
    }
    // Audio dropped after the last block that fit still belongs to the last segments.
    Measure(nullptr, 0, FQueue.TakeTrailingMissed());
    if (FMeasure)
        FMeasure->Finish();
    TakeEvents();
    FRecord.EndRun();
}
