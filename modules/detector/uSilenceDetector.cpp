// ZOR_Detector: measures one mixed RMS level per captured PCM block and raises the
// low-level alert when the input stays below the threshold for longer than the tolerance.
//
// Durations are audio time counted exactly: every block adds its frame count converted to
// flicks (1/705600000 s, a unit that every common sample rate divides evenly), so ten
// 100 ms blocks make exactly one second and the strict/non-strict comparisons hold in
// exact audio time. Seconds appear only where a value is reported.
#include <bit>
#include <cstdint>
#include <limits>
#include <mutex>

#include "uZORModule.h"
#include "uZORPcmLevel.h"

static_assert(std::endian::native == std::endian::little,
              "PCM blocks are little-endian and read in place");

namespace {

constexpr int64_t kFlicksPerSecond = 705600000;
constexpr float kFloorDbfs = ZOR_LEVEL_FLOOR_DBFS;
constexpr int32_t kToleranceMin = 1;
constexpr int32_t kToleranceMax = 86400;

struct TDetectorState {
    std::mutex Lock;
    bool Enabled = false;
    float ThresholdDbfs = -40.0f;
    int32_t ToleranceSeconds = 30;
    int64_t SilentFlicks = 0;
    int64_t RecoveryFlicks = 0;
    float CurrentRmsDbfs = kFloorDbfs;
    bool AlertActive = false;
    TZORDetectorEventCallback Callback = nullptr;
    void* UserData = nullptr;
};

TZORLastErrorHolder* GLastError = nullptr;
TDetectorState* GState = nullptr;

void LoadState() { GState = new TDetectorState(); }

void UnloadState()
{
    delete GState;
    GState = nullptr;
}

ZOR_DEFINE_MODULE_LIFETIME(GLastError, LoadState, UnloadState)

// Caller holds the lock.
void ForgetSilence(TDetectorState& S)
{
    S.SilentFlicks = 0;
    S.RecoveryFlicks = 0;
    S.AlertActive = false;
    S.CurrentRmsDbfs = kFloorDbfs;
}

} // namespace

ZOR_DEFINE_MODULE_IDENTITY(ZORDet, MODULE_ID_DETECTOR, GLastError)

ZOR_EXPORT int32_t ZORDet_Configure(ZORBool Enabled, float ThresholdDbfs,
                                    int32_t ToleranceSeconds)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (ToleranceSeconds < kToleranceMin || ToleranceSeconds > kToleranceMax)
            return GLastError->Fail(ERR_INVALID_PARAM,
                                    u"Tempo de tolerância deve estar entre 1 e 86400 segundos.");
        // Written as "inside the range" so that a NaN threshold is refused too.
        if (!(ThresholdDbfs >= -96.0f && ThresholdDbfs <= 0.0f))
            return GLastError->Fail(ERR_INVALID_PARAM,
                                    u"Nível limite deve estar entre -96 e 0 dBFS.");
        {
            std::lock_guard<std::mutex> lock(GState->Lock);
            GState->Enabled = Enabled != 0;
            GState->ThresholdDbfs = ThresholdDbfs;
            GState->ToleranceSeconds = ToleranceSeconds;
            // Reconfiguring a running detector keeps its count; disabling forgets it,
            // silently (no event even when an alert was active).
            if (!GState->Enabled)
                ForgetSilence(*GState);
        }
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORDet_Reset()
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        {
            std::lock_guard<std::mutex> lock(GState->Lock);
            ForgetSilence(*GState);
        }
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORDet_SetEventCallback(TZORDetectorEventCallback Callback, void* UserData)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        {
            std::lock_guard<std::mutex> lock(GState->Lock);
            GState->Callback = Callback;
            GState->UserData = UserData;
        }
        GLastError->Clear();
        return ERR_OK;
    });
}

// On the audio delivery thread: one pass over the block, no allocation, the lock held only
// for the bookkeeping, the callback called after it is released.
ZOR_EXPORT int32_t ZORDet_ProcessPcm(const void* Data, uint32_t ByteLen, uint16_t SampleRate,
                                     uint16_t Channels, uint16_t BitsPerSample)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (!Data || ByteLen == 0)
            return ERR_OK;
        if (SampleRate == 0 || Channels == 0 || BitsPerSample != 16)
            return GLastError->Fail(ERR_INVALID_PARAM,
                                    u"Formato PCM não suportado pelo detector (esperado 16-bit).");
        const uint32_t sampleCount = ByteLen / 2;
        const uint32_t frameCount = sampleCount / Channels;
        if (sampleCount == 0 || frameCount == 0)
            return ERR_OK;

        // An incomplete last frame still counts towards the level, not towards the time.
        const float level = ZORLevelDbfs(
            ZORSumOfSquares16(static_cast<const unsigned char*>(Data), sampleCount), sampleCount);
        // At most 2^31 frames * 705600000 < 2^63.
        const int64_t blockFlicks =
            static_cast<int64_t>(frameCount) * kFlicksPerSecond / SampleRate;

        int32_t event = 0;
        TZORDetectorEventCallback callback = nullptr;
        void* userData = nullptr;
        {
            std::lock_guard<std::mutex> lock(GState->Lock);
            TDetectorState& S = *GState;
            S.CurrentRmsDbfs = level;
            if (S.Enabled) {
                if (level < S.ThresholdDbfs) {
                    S.RecoveryFlicks = 0;
                    S.SilentFlicks += blockFlicks;
                    if (S.SilentFlicks > S.ToleranceSeconds * kFlicksPerSecond &&
                        !S.AlertActive) {
                        S.AlertActive = true;
                        event = ZOR_DET_EVENT_ALERT;
                    }
                } else {
                    S.RecoveryFlicks += blockFlicks;
                    if (S.RecoveryFlicks >= kFlicksPerSecond) {
                        S.SilentFlicks = 0;
                        S.RecoveryFlicks = 0;
                        if (S.AlertActive) {
                            S.AlertActive = false;
                            event = ZOR_DET_EVENT_NORMAL;
                        }
                    }
                }
                callback = S.Callback;
                userData = S.UserData;
            }
        }
        if (event != 0 && callback)
            callback(event, level, userData);
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORDet_GetState(float* CurrentRmsDbfs, int32_t* SilentSeconds,
                                   ZORBool* IsAlertActive)
{
    // Never touches the last error; a null pointer is skipped rather than written through.
    return ZORGuarded(nullptr, [&]() -> int32_t {
        float level;
        int64_t silentFlicks;
        bool alert;
        {
            std::lock_guard<std::mutex> lock(GState->Lock);
            level = GState->CurrentRmsDbfs;
            silentFlicks = GState->SilentFlicks;
            alert = GState->AlertActive;
        }
        const int64_t seconds = silentFlicks / kFlicksPerSecond;
        if (CurrentRmsDbfs)
            *CurrentRmsDbfs = level;
        if (SilentSeconds)
            *SilentSeconds = seconds > std::numeric_limits<int32_t>::max()
                                 ? std::numeric_limits<int32_t>::max()
                                 : static_cast<int32_t>(seconds);
        if (IsAlertActive)
            *IsAlertActive = ZORBoolOf(alert);
        return ERR_OK;
    });
}
