// The segmenting MP3 writer thread; see uMp3Writer.h.
#include "uMp3Writer.h"

#include <algorithm>
#include <cstring>

#include "uRecordingRepair.h"
#include "uZORErrors.h"
#include "uZORFiles.h"
#include "uZORLocale.h"
#include "uZORStrings.h"
#include "uZORSystemErrors.h"

namespace {

// Push stream procedure value: data arrives through BASS_StreamPutData.
ZorBassStreamProc* const PushStreamProc = reinterpret_cast<ZorBassStreamProc*>(uintptr_t{0xFFFFFFFFu});

} // namespace

TRecorderWorker::TRecorderWorker(const TRecorderWorkerSettings& Settings, const TBassCoreApi& Bass,
                                 const TBassEncApi& BassEnc, TRecorderNotifyProc Notify)
    : FSlotIndex(Settings.SlotIndex),
      FBass(Bass),
      FBassEnc(BassEnc),
      FOutputFolder(WithTrailingDelimiter(Settings.OutputFolder)),
      FSplitMinutes(Settings.SplitMinutes),
      FBitrateKbps(Settings.BitrateKbps),
      FSampleRate(Settings.SampleRate),
      FChannels(Settings.Channels),
      FBitsPerSample(Settings.BitsPerSample),
      FBytesPerFrame(uint32_t{Settings.Channels} * (Settings.BitsPerSample / 8u)),
      FTargetFrames(int64_t{Settings.SplitMinutes} * 60 * Settings.SampleRate),
      FRetryIntervalMs(Settings.RetryIntervalMs),
      FRing(RingBytes),
      FNotify(std::move(Notify)),
      FLastFlushTick(MonotonicMs())
{
}

TRecorderWorker::~TRecorderWorker()
{
    RequestStop();
    WaitFor();
}

void TRecorderWorker::Start()
{
    if (!FThread.joinable())
        FThread = std::thread(&TRecorderWorker::Execute, this);
}

uint32_t TRecorderWorker::EnqueuePcm(const void* Data, uint32_t ByteLen)
{
    if (StopPending())
        return 0;
    return FRing.Write(Data, ByteLen);
}

void TRecorderWorker::RequestStop()
{
    FStopRequested.store(true);
    FRing.SignalEvent();
}

void TRecorderWorker::WaitFor()
{
    if (FThread.joinable())
        FThread.join();
}

void TRecorderWorker::GetSnapshot(TZORRecorderSlotStatus& Status)
{
    std::memset(&Status, 0, sizeof Status);
    Status.StructSize = sizeof(TZORRecorderSlotStatus);
    Status.TargetSeconds = FSplitMinutes * 60;
    std::string file;
    {
        std::lock_guard<std::mutex> lock(FStateLock);
        Status.State = FCurrentState;
        Status.ElapsedSeconds = FSampleRate ? static_cast<int32_t>(FFramesInSegment / FSampleRate) : 0;
        Status.BytesWrittenCurrent = FBytesWritten;
        Status.LastErrorCode = FLastErrorCode;
        file = FCurrentFile;
    }
    CopyToWideBuffer(Utf8ToUtf16(file), Status.CurrentFilePath, ZOR_FOLDER_CHARS);
}

void TRecorderWorker::Execute()
{
    try {
        std::vector<uint8_t> work(ReadBlockBytes);
        FDrainBuffer.resize(DrainBlockBytes);
        Run(work);
    } catch (...) {
        EndOnException();
    }
    ReleaseStreamAndFile();
}

void TRecorderWorker::Run(std::vector<uint8_t>& Work)
{
    if (!CreateStream())
        return;
    // What a crash left in the folder is finished before this run adds to it.
    FinishInterruptedRecordings(FOutputFolder);
    OpenSegmentOrFail();
    for (;;) {
        // Taken before the read: every block pushed before the stop request is then already
        // in the ring (or counted as dropped), so an empty read really means the end. Testing
        // the flag after an empty read would lose a block pushed in between.
        const bool stopping = StopPending();
        ReportDroppedAudio();
        const uint32_t n = FRing.Read(Work.data(), ReadBlockBytes);
        if (FFailed) {
            // Nothing can be written: the audio read meanwhile is lost, as the error said.
            if (n == 0 && stopping)
                return; // state 3 stays: the last attempt failed
            if (n == 0)
                FRing.WaitForData(100);
            if (!stopping)
                RetryIfDue();
            continue;
        }
        if (n > 0) {
            if (FeedRead(Work.data(), n) == TNext::Ended)
                return;
        } else if (stopping) {
            break;
        } else {
            FRing.WaitForData(100);
        }
        if (FlushIfDue() == TNext::Ended)
            return;
    }
    EndStopped();
}

bool TRecorderWorker::CreateStream()
{
    FDecodeStream = FBass.BASS_StreamCreate(FSampleRate, FChannels, ZOR_BASS_STREAM_DECODE, PushStreamProc, nullptr);
    if (FDecodeStream != 0)
        return true;
    EndFatal(StrFormat("Falha ao criar stream de codificação (BASS %d).", LibraryError()));
    return false;
}

// Puts one read into the encoder. A segment boundary can fall anywhere inside it: the head
// goes to the full file, the tail starts the next one.
TRecorderWorker::TNext TRecorderWorker::FeedRead(const uint8_t* Data, uint32_t Len)
{
    uint32_t p = 0;
    while (p < Len && !FFailed) {
        int64_t remaining = FTargetFrames - FFramesInSegment;
        if (remaining <= 0) {
            if (const TNext next = CutSegment(); next != TNext::Record)
                return next;
            remaining = FTargetFrames;
        }
        if (FBytesPerFrame == 0)
            break;
        int64_t frames = (Len - p) / FBytesPerFrame;
        uint32_t bytes = Len - p;
        if (frames > remaining) {
            frames = remaining;
            bytes = static_cast<uint32_t>(remaining * FBytesPerFrame);
        }
        if (bytes == 0)
            break;
        if (FBass.BASS_StreamPutData(FDecodeStream, Data + p, bytes) == ZOR_BASS_FAIL32) {
            EndOnRefusedPcm();
            return TNext::Ended;
        }
        DrainEncoder();
        if (WriteFailed())
            return FailOnWriteError();
        {
            std::lock_guard<std::mutex> lock(FStateLock);
            FFramesInSegment += frames;
        }
        p += bytes;
    }
    return TNext::Record;
}

// The segment is full and audio waits for the next one: the full file is closed (event 2)
// and the next opened, also when a stop is pending, since that audio was captured before the
// stop and is part of the recording. A stop whose audio ends exactly at a boundary never gets
// here (the cut waits for audio), so it opens no new file.
TRecorderWorker::TNext TRecorderWorker::CutSegment()
{
    CloseSegment(true);
    if (WriteFailed())
        return FailOnWriteError();
    return OpenSegmentOrFail();
}

TRecorderWorker::TNext TRecorderWorker::FlushIfDue()
{
    if (!FFile.Valid() || MonotonicMs() - FLastFlushTick < FlushIntervalMs)
        return TNext::Record;
    // Someone deleted the file or its folder: writing on would fill a file nobody can reach.
    if (FileWasUnlinked(FFile.Get()))
        return ReplaceLostFile();
    // A failed flush is a failed write: what the disk lost is unknown, and a later flush that
    // succeeds would not bring it back.
    NoteWriteError(FlushData(FFile.Get()));
    if (WriteFailed())
        return FailOnWriteError();
    FLastFlushTick = MonotonicMs();
    return TNext::Record;
}

// The file is gone with everything it held, so it is neither finished nor announced as
// closed; the error names it and the recording goes on at once in a new file (its folder made
// again), or, when that fails too, after the retry interval.
TRecorderWorker::TNext TRecorderWorker::ReplaceLostFile()
{
    const std::string lost = FFilePath;
    int64_t frames;
    {
        std::lock_guard<std::mutex> lock(FStateLock);
        frames = FFramesInSegment;
        FCurrentFile.clear();
    }
    if (FEncoder != 0) {
        FBassEnc.BASS_Encode_Stop(FEncoder);
        FEncoder = 0;
    }
    FFile.Close();
    SetState(ZOR_REC_STATE_ERROR, ERR_RECORDER_ENCODER_FAILED);
    const double seconds = FSampleRate ? double(frames) / double(FSampleRate) : 0.0;
    Raise(ZOR_REC_EVENT_FATAL, ERR_RECORDER_ENCODER_FAILED,
          StrFormat("O arquivo \"%s\" foi apagado durante a gravação (%s s de áudio perdidos); a gravação "
                    "continua em um novo arquivo.",
                    lost.c_str(), ZORFormatOneDecimal(seconds).c_str()));
    return OpenSegmentOrFail();
}

// When a new segment cannot be opened, the one before it is already closed (event 2 before 3).
TRecorderWorker::TNext TRecorderWorker::OpenSegmentOrFail()
{
    std::string error;
    if (OpenSegment(error))
        return TNext::Record;
    return Fail(error);
}

// What two flush intervals of the slot's bit rate take on the disk, at least 64 KiB.
uint64_t TRecorderWorker::RetryFreeBytes() const
{
    const uint64_t bytes = uint64_t(std::max(FBitrateKbps, 0)) * 1000 / 8 * (2 * FlushIntervalMs / 1000);
    return std::max<uint64_t>(bytes, 64 * 1024);
}

// A failed attempt says nothing: the error was reported once, and the next success ends it.
TRecorderWorker::TNext TRecorderWorker::RetryIfDue()
{
    if (MonotonicMs() - FFailedTick < FRetryIntervalMs)
        return TNext::Failed;
    // A disk that is still full would take the new file and fail at its first flush: one
    // error line per attempt instead of one per failure.
    uint64_t free = 0;
    std::string error;
    if ((FolderFreeBytes(FOutputFolder, free) && free < RetryFreeBytes()) || !OpenSegment(error)) {
        FFailedTick = MonotonicMs();
        return TNext::Failed;
    }
    FFailed = false;
    // Loss counted while nothing could be written is part of the failure, not a slow disk.
    FReportedDropped = FRing.GetDroppedBytes();
    return TNext::Record;
}

bool TRecorderWorker::OpenSegment(std::string& ErrorText)
{
    if (!ZORForceDirectories(FOutputFolder)) {
        ErrorText = "Não foi possível criar/acessar a pasta: " + FOutputFolder;
        return false;
    }
    const std::string name = MakeSegmentFileName();
    int err = 0;
    TZORUniqueFd file = CreateNewFile(name, err);
    if (!file.Valid()) {
        ErrorText = StrFormat("Falha ao criar arquivo MP3 \"%s\" (%s).", name.c_str(), ZORSystemErrorText(err).c_str());
        return false;
    }
    FFile = std::move(file);
    FFilePath = name;
    FFilePos = 0;
    FFileEnd = 0;
    FWriteError = 0;
    FLastFlushTick = MonotonicMs();

    const std::u16string options = Utf8ToUtf16(StrFormat("--cbr -b %d", FBitrateKbps));
    FEncoder = FBassEnc.BASS_Encode_MP3_Start(FDecodeStream, options.c_str(), ZOR_BASS_UNICODE,
                                              &TRecorderWorker::EncoderProc, this);
    if (FEncoder == 0) {
        ErrorText = StrFormat("Falha ao iniciar codificador MP3 (BASS %d).", LibraryError());
        FFile.Close();
        RemoveFile(name);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(FStateLock);
        FCurrentFile = name;
        FFramesInSegment = 0;
        FBytesWritten = 0;
        FCurrentState = ZOR_REC_STATE_RECORDING;
        FLastErrorCode = 0;
    }
    Raise(ZOR_REC_EVENT_FILE_CREATED, 0, name);
    return true;
}

bool TRecorderWorker::StopEncoderAndCloseFile()
{
    if (FEncoder != 0) {
        // Hands over the encoder's tail and rewrites the information frame at offset 0.
        FBassEnc.BASS_Encode_Stop(FEncoder);
        FEncoder = 0;
    }
    if (!FFile.Valid())
        return false;
    NoteWriteError(SyncFileAndFolder(FFile.Get(), FOutputFolder));
    FFile.Close();
    // A file without a sample to decode (full disk, or a stop right after the start: the
    // Info frame and the encoder's priming) is removed, one cut short by a failed write gets
    // its Info frame from the frames it holds; a whole one is left as it is.
    return FinishRecordingFile(FFilePath, FWriteError != 0) == TRepairResult::Removed;
}

// Every file event 1 announced gets event 2 once it is closed, or event 5 when it was
// removed because it held no audio.
void TRecorderWorker::CloseSegment(bool Notify)
{
    DrainEncoder();
    const bool removed = StopEncoderAndCloseFile();
    std::string closed;
    {
        std::lock_guard<std::mutex> lock(FStateLock);
        closed.swap(FCurrentFile);
    }
    if (Notify && !closed.empty())
        Raise(removed ? ZOR_REC_EVENT_FILE_DISCARDED : ZOR_REC_EVENT_FILE_CLOSED, 0, closed);
}

void TRecorderWorker::DrainEncoder()
{
    if (FDecodeStream == 0)
        return;
    for (;;) {
        const uint32_t got = FBass.BASS_ChannelGetData(FDecodeStream, FDrainBuffer.data(), DrainBlockBytes);
        if (got == 0 || got == ZOR_BASS_FAIL32)
            break;
    }
}

void TRecorderWorker::EncoderProc(ZorBassHandle, ZorBassHandle, const void* Buffer, uint32_t Length,
                                  uint64_t Offset, void* User)
{
    static_cast<TRecorderWorker*>(User)->EncoderOutput(Buffer, Length, Offset);
}

void TRecorderWorker::EncoderOutput(const void* Buffer, uint32_t Length, uint64_t Offset)
{
    if (!FFile.Valid() || Buffer == nullptr || Length == 0)
        return;
    // The encoder rewrites earlier bytes (the information frame) by handing them over again
    // with their offset.
    if (Offset != ZOR_BASS_ENCODE_NOSEEK && static_cast<int64_t>(Offset) >= 0)
        FFilePos = static_cast<int64_t>(Offset);
    // After a failed write nothing more is appended (it would follow a gap or a torn frame);
    // rewrites inside what the file holds, such as the information frame, still go out.
    if (FWriteError != 0 && FFilePos + int64_t{Length} > FFileEnd)
        return;
    int err = 0;
    const size_t written = ZORWriteAt(FFile.Get(), Buffer, Length, FFilePos, err);
    if (written < Length)
        NoteWriteError(err);  // reported by the writer once the library call returns
    if (written == 0)
        return;
    FFilePos += static_cast<int64_t>(written);
    FFileEnd = std::max(FFileEnd, FFilePos);
    std::lock_guard<std::mutex> lock(FStateLock);
    FBytesWritten += static_cast<int64_t>(written);
}

// Only the first failure counts: what follows it is a consequence.
void TRecorderWorker::NoteWriteError(int Err)
{
    if (Err != 0 && FWriteError == 0)
        FWriteError = Err;
}

// A graceful stop: the ring is written out, the last file closed (event 2), then state 2.
// A failed write or sync of that last file still ends in state 3.
void TRecorderWorker::EndStopped()
{
    CloseSegment(true);
    if (WriteFailed())
        FailOnWriteError();
    else
        SetState(ZOR_REC_STATE_STOPPED, 0);
}

// State 3, then event 3, with no file open: the writer waits to try again.
TRecorderWorker::TNext TRecorderWorker::Fail(const std::string& Detail)
{
    EndFatal(Detail);
    FFailed = true;
    FFailedTick = MonotonicMs();
    return TNext::Failed;
}

// State 3, then event 3: the end when no file is open (at the start, or when the next
// segment cannot be opened); the other fatal ends add the closing of the file in progress.
void TRecorderWorker::EndFatal(const std::string& Detail)
{
    SetState(ZOR_REC_STATE_ERROR, ERR_RECORDER_ENCODER_FAILED);
    Raise(ZOR_REC_EVENT_FATAL, ERR_RECORDER_ENCODER_FAILED, Detail);
}

// The stream refused PCM: state 3 and event 3 come first, then the file in progress is
// closed (event 2), so the order is 1, 3, 2.
void TRecorderWorker::EndOnRefusedPcm()
{
    EndFatal(StrFormat("Erro ao enviar PCM para stream MP3 (BASS %d).", LibraryError()));
    CloseSegment(true);
}

// A failed write of encoded bytes, or a failed flush: the file in progress is closed as well
// as it can be (event 2, or 5 when nothing of it decodes), then state 3 and event 3, so the
// order is 1, 2, 3.
TRecorderWorker::TNext TRecorderWorker::FailOnWriteError()
{
    CloseSegment(true);  // nothing when the file is already closed
    return Fail(
        StrFormat("Falha ao gravar arquivo MP3 \"%s\" (%s).", FFilePath.c_str(),
                          ZORSystemErrorText(FWriteError).c_str()));
}

// Out of memory or a failing thread primitive: end like any fatal error instead of taking
// the whole program down; the file in progress is closed first (event 2), then event 3.
void TRecorderWorker::EndOnException()
{
    try {
        CloseSegment(true);
    } catch (...) {
    }
    try {
        EndFatal("Erro interno inesperado.");
    } catch (...) {
    }
}

// However the body ended: no encoder, no open file and no stream survive the thread.
void TRecorderWorker::ReleaseStreamAndFile()
{
    StopEncoderAndCloseFile();
    if (FDecodeStream != 0) {
        FBass.BASS_StreamFree(FDecodeStream);
        FDecodeStream = 0;
    }
}

void TRecorderWorker::ReportDroppedAudio()
{
    const int64_t dropped = FRing.GetDroppedBytes();
    if (dropped <= FReportedDropped)
        return;
    const int64_t lost = dropped - FReportedDropped;
    FReportedDropped = dropped;
    const double perSecond = double(FSampleRate) * double(FBytesPerFrame);
    const double seconds = perSecond > 0 ? double(lost) / perSecond : 0.0;
    Raise(ZOR_REC_EVENT_DROPPED, 0,
          ZORFormatOneDecimal(seconds) + " s de áudio descartados (buffer cheio).");
}

void TRecorderWorker::SetState(int32_t State, int32_t ErrorCode)
{
    std::lock_guard<std::mutex> lock(FStateLock);
    FCurrentState = State;
    FLastErrorCode = ErrorCode;
}

std::string TRecorderWorker::MakeSegmentFileName()
{
    const std::string stamp = LocalTimeStamp();
    std::string name = FOutputFolder + stamp + ".mp3";
    if (!NameIsTaken(name))
        return name;
    // _01 .. _999; past that the last name is taken and the exclusive creation reports it.
    for (int i = 1; i <= 999; ++i) {
        name = StrFormat("%s%s_%2.2d.mp3", FOutputFolder.c_str(), stamp.c_str(), i);
        if (!NameIsTaken(name))
            break;
    }
    return name;
}

void TRecorderWorker::Raise(int32_t EventCode, int32_t ErrorCode, const std::string& Detail)
{
    if (FNotify)
        FNotify(FSlotIndex, EventCode, ErrorCode, Detail);
}

int32_t TRecorderWorker::LibraryError()
{
    return FBass.BASS_ErrorGetCode ? FBass.BASS_ErrorGetCode() : -1;
}
