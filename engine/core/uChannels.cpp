// Handle registry of the core library.
#include "uChannels.h"

#include <atomic>

void TChannelRegistry::Add(std::shared_ptr<TChannel> Channel)
{
    std::lock_guard<std::mutex> Guard(FLock);
    const ZorBassHandle H = Channel->Handle();
    FChannels[H] = std::move(Channel);
}

std::shared_ptr<TChannel> TChannelRegistry::Find(ZorBassHandle Handle) const
{
    std::lock_guard<std::mutex> Guard(FLock);
    auto It = FChannels.find(Handle);
    return It == FChannels.end() ? nullptr : It->second;
}

std::shared_ptr<TChannel> TChannelRegistry::Take(ZorBassHandle Handle)
{
    std::lock_guard<std::mutex> Guard(FLock);
    auto It = FChannels.find(Handle);
    if (It == FChannels.end())
        return nullptr;
    // Moved out and erased under one lock, so only one of two competing callers gets the channel,
    // and its destructor never runs with the registry locked.
    auto Channel = std::move(It->second);
    FChannels.erase(It);
    return Channel;
}

ZorBassHandle NewHandleNumber()
{
    // Starts at 65536 and counts up. On wrap-around the loop skips 0xFFFFFFFF and 0, so 0xFFFFFFFE
    // is followed by 1.
    static std::atomic<uint32_t> Next{0x10000};
    uint32_t H;
    do
        H = Next.fetch_add(1, std::memory_order_relaxed);
    while (H == 0 || H == 0xFFFFFFFFu);
    return H;
}
