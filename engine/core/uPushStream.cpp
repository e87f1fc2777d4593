// Push stream of the core library.
#include "uPushStream.h"

#include <algorithm>
#include <cstring>

// Pushed bytes collect in a vector, and FReadPos marks how far pulls have consumed them. GetData
// takes whole frames from the front, then feeds the same block to each attached tap. FPullLock
// covers the whole pull, while FDataLock covers only the byte buffer and is released before the
// taps run, so Put and Stop need not wait for an encoder. When both are needed, FPullLock is taken
// first.
TPushStream::TPushStream(ZorBassHandle Handle, uint32_t Freq, uint32_t Chans)
    : TChannel(Handle), FFreq(Freq), FChans(Chans), FFrameBytes(Chans * 2)
{
}

uint32_t TPushStream::Put(const void* Data, uint32_t Length)
{
    std::lock_guard<std::mutex> Guard(FDataLock);
    // Reclaim the consumed front once it outweighs what is still pending.
    if (FReadPos > 0 && FReadPos >= FData.size() - FReadPos) {
        // With 1000 bytes stored and 600 consumed, 400 move to the front. The bytes moved never
        // exceed the bytes reclaimed, which keeps the cost of many small pulls low.
        FData.erase(FData.begin(), FData.begin() + static_cast<std::ptrdiff_t>(FReadPos));
        FReadPos = 0;
    }
    const auto* Bytes = static_cast<const uint8_t*>(Data);
    FData.insert(FData.end(), Bytes, Bytes + Length);
    const size_t Pending = FData.size() - FReadPos;
    return static_cast<uint32_t>(std::min<size_t>(Pending, 0xFFFFFFFEu));
}

uint32_t TPushStream::IsActive()
{
    std::lock_guard<std::mutex> Guard(FDataLock);
    // Less than one frame counts as stalled, not stopped, because a later Put can complete it.
    return FData.size() - FReadPos >= FFrameBytes ? ZOR_BASS_ACTIVE_PLAYING : ZOR_BASS_ACTIVE_STALLED;
}

void TPushStream::Stop()
{
    std::lock_guard<std::mutex> Guard(FDataLock);
    FData.clear();
    FReadPos = 0;
}

uint32_t TPushStream::GetData(void* Buffer, uint32_t Length)
{
    std::lock_guard<std::recursive_mutex> Pull(FPullLock);
    uint8_t* Target = static_cast<uint8_t*>(Buffer);
    uint32_t Taken;
    {
        std::lock_guard<std::mutex> Guard(FDataLock);
        const size_t Pending = FData.size() - FReadPos;
        Taken = static_cast<uint32_t>(std::min<size_t>(Pending, Length));
        // With 10 bytes pending and 4-byte frames, 8 are taken and 2 wait for the rest of their
        // frame.
        Taken -= Taken % FFrameBytes;
        if (Taken == 0) {
            ZorBass_SetError(ZOR_BASS_OK);
            return 0;
        }
        // Without a caller buffer the data is still consumed and fed to the taps.
        if (!Target) {
            FScratch.resize(Taken);
            Target = FScratch.data();
        }
        std::memcpy(Target, FData.data() + FReadPos, Taken);
        FReadPos += Taken;
        if (FReadPos == FData.size()) {
            FData.clear();
            FReadPos = 0;
        }
    }
    // A tap detached by a callback during this loop is skipped from then on; one attached
    // by a callback is fed from the next pull.
    const std::shared_ptr<const TTapList> Taps = FTaps;
    // One failing tap does not keep the block from the others. The bytes are consumed even when
    // the call reports failure.
    bool Ok = true;
    if (Taps)
        for (const auto& Entry : *Taps)
            if (!Entry->Detached && !Entry->Tap.Feed(Entry->Tap.self, Target, Taken))
                Ok = false;
    if (!Ok)
        return ZOR_BASS_FAIL32;  // the encoder set the error number
    ZorBass_SetError(ZOR_BASS_OK);
    return Taken;
}

void TPushStream::Attach(const ZorBassTap& Tap)
{
    std::lock_guard<std::recursive_mutex> Pull(FPullLock);
    auto Entry = std::make_shared<TTapEntry>();
    Entry->Tap = Tap;
    auto Next = std::make_shared<TTapList>();
    if (FTaps)
        *Next = *FTaps;
    Next->push_back(std::move(Entry));
    FTaps = std::move(Next);
}

// Does not call Freed, unlike ReleaseTaps. Called from another thread, it returns only after a
// running pull has finished with the tap.
void TPushStream::Detach(uintptr_t Self)
{
    std::lock_guard<std::recursive_mutex> Pull(FPullLock);
    if (!FTaps)
        return;
    auto Next = std::make_shared<TTapList>();
    for (const auto& Entry : *FTaps) {
        if (Entry->Tap.self == Self)
            Entry->Detached = true;  // also seen by a pull feeding from the old list
        else
            Next->push_back(Entry);
    }
    FTaps = Next->empty() ? nullptr : std::move(Next);
}

void TPushStream::ReleaseTaps()
{
    std::lock_guard<std::recursive_mutex> Pull(FPullLock);
    // The list is taken out before any Freed call, so a Detach made from inside one finds no list
    // and returns.
    const auto Taps = std::move(FTaps);
    FTaps = nullptr;
    if (Taps)
        for (const auto& Entry : *Taps)
            if (!Entry->Detached) {
                Entry->Detached = true;
                Entry->Tap.Freed(Entry->Tap.self);
            }
}
