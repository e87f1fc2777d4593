// Channels of the core library (recordings and push streams) and the handle registry that
// maps the numbers callers hold to them. Lookups hand out shared ownership, so a channel
// freed by one thread stays valid for a call already running on another.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "zor_bass.h"

class TChannel {
public:
    explicit TChannel(ZorBassHandle Handle) : FHandle(Handle) {}
    virtual ~TChannel() = default;
    ZorBassHandle Handle() const { return FHandle; }

    virtual uint32_t IsActive() = 0;
    // Ends the channel; when it returns no callback of the channel runs or follows.
    virtual void Stop() = 0;
    // BASS_ChannelGetData semantics; sets the error number on failure.
    virtual uint32_t GetData(void* Buffer, uint32_t Length) = 0;

private:
    const ZorBassHandle FHandle;
};

class TChannelRegistry {
public:
    void Add(std::shared_ptr<TChannel> Channel);
    std::shared_ptr<TChannel> Find(ZorBassHandle Handle) const;
    // Removes and returns the channel (null when unknown).
    std::shared_ptr<TChannel> Take(ZorBassHandle Handle);
    // Removes and returns every channel Match accepts.
    template <class Pred>
    std::vector<std::shared_ptr<TChannel>> TakeIf(Pred Match)
    {
        std::vector<std::shared_ptr<TChannel>> Out;
        std::lock_guard<std::mutex> Guard(FLock);
        for (auto It = FChannels.begin(); It != FChannels.end();) {
            if (Match(*It->second)) {
                Out.push_back(std::move(It->second));
                It = FChannels.erase(It);
            } else {
                ++It;
            }
        }
        return Out;
    }

private:
    mutable std::mutex FLock;
    std::unordered_map<ZorBassHandle, std::shared_ptr<TChannel>> FChannels;
};

// Handle numbers shared by the channels and the encoders of the process; never 0.
ZorBassHandle NewHandleNumber();
