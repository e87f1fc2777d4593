// Records, callback types and value representations shared by the main program and
// every module, plus the routine that fills a caller's UTF-16 output buffer.
// The records are a binary interface: sizes and offsets are fixed and checked below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "uZORProjectVersion.h"

// A boolean crossing a module boundary: 32 bits, 0 false, anything else true.
using ZORBool = int32_t;
inline constexpr ZORBool ZOR_TRUE = -1;
inline constexpr ZORBool ZOR_FALSE = 0;
inline ZORBool ZORBoolOf(bool Value) { return Value ? ZOR_TRUE : ZOR_FALSE; }

// A window handle: an unsigned pointer-sized number naming a window of the main program.
using ZORWindowHandle = uintptr_t;

inline constexpr uint32_t MODULE_ABI_VERSION = 0x00010000;

inline constexpr int32_t MODULE_ID_AUDIO = 1;
inline constexpr int32_t MODULE_ID_RECORDER = 2;
inline constexpr int32_t MODULE_ID_DETECTOR = 3;
inline constexpr int32_t MODULE_ID_SYSTEM = 4;
inline constexpr int32_t MODULE_ID_HISTORY = 5;
inline constexpr int32_t MODULE_ID_UPDATE = 6;
// The loudness record, an optional module: the program records without it.
inline constexpr int32_t MODULE_ID_LOUDNESS = 7;

// The modules carry the project's version.
inline constexpr uint16_t MODULE_VERSION_MAJOR = ZOR_PROJECT_VERSION_MAJOR;
inline constexpr uint16_t MODULE_VERSION_MINOR = ZOR_PROJECT_VERSION_MINOR;
inline constexpr uint16_t MODULE_VERSION_PATCH = ZOR_PROJECT_VERSION_PATCH;
inline constexpr uint16_t MODULE_VERSION_BUILD = 1;

inline constexpr uint32_t ZOR_FOLDER_CHARS = 520;

// The numbers both sides of the contract use, each named once here.

// The one PCM format of the whole system: what the capture delivers and the recorders take.
inline constexpr uint16_t ZOR_PCM_SAMPLE_RATE = 44100;
inline constexpr uint16_t ZOR_PCM_CHANNELS = 2;
inline constexpr uint16_t ZOR_PCM_BITS_PER_SAMPLE = 16;

// Audio module: capture states (ZORAudio_GetState) and status events (TZORAudioStatusCallback).
inline constexpr int32_t ZOR_AUDIO_STATE_IDLE = 0;
inline constexpr int32_t ZOR_AUDIO_STATE_CAPTURING = 1;
inline constexpr int32_t ZOR_AUDIO_STATE_TESTING = 2;
inline constexpr int32_t ZOR_AUDIO_STATE_LOST = 3; // waiting for the device to come back
inline constexpr int32_t ZOR_AUDIO_EVENT_STARTED = 1;
inline constexpr int32_t ZOR_AUDIO_EVENT_STOPPED = 2;
inline constexpr int32_t ZOR_AUDIO_EVENT_LOST = 3;
inline constexpr int32_t ZOR_AUDIO_EVENT_RESTORED = 4;     // error code: the device index
inline constexpr int32_t ZOR_AUDIO_EVENT_LOST_IN_TEST = 5; // the test capture lost its device

// Recorder module: events (TZORRecorderEventCallback; detail: the file or the error text),
// slot states (TZORRecorderSlotStatus::State) and the reasons ZORRec_StopAll is given (the
// module does not tell them apart).
inline constexpr int32_t ZOR_REC_EVENT_FILE_CREATED = 1;
inline constexpr int32_t ZOR_REC_EVENT_FILE_CLOSED = 2;
inline constexpr int32_t ZOR_REC_EVENT_FATAL = 3;
inline constexpr int32_t ZOR_REC_EVENT_DROPPED = 4; // audio dropped: the disk fell behind
inline constexpr int32_t ZOR_REC_EVENT_FILE_DISCARDED = 5; // closed and removed: it held no audio
inline constexpr int32_t ZOR_REC_STATE_RECORDING = 0;
inline constexpr int32_t ZOR_REC_STATE_DISABLED = 1;
inline constexpr int32_t ZOR_REC_STATE_STOPPED = 2;
inline constexpr int32_t ZOR_REC_STATE_ERROR = 3;
inline constexpr int32_t ZOR_STOP_REASON_USER = 0;        // the button, closing the window
inline constexpr int32_t ZOR_STOP_REASON_DEVICE_LOST = 1; // the capture device went away
inline constexpr int32_t ZOR_STOP_REASON_SESSION = 2;     // the session ends, an update installs

// Detector module: events (TZORDetectorEventCallback).
inline constexpr int32_t ZOR_DET_EVENT_ALERT = 1;  // the level stayed low for the tolerance
inline constexpr int32_t ZOR_DET_EVENT_NORMAL = 2; // the level came back

// Loudness module: events (TZORLoudnessEventCallback; detail: the Portuguese line for the
// history).
inline constexpr int32_t ZOR_LOUD_EVENT_RECORD_FAILED = 1;    // a line could not be written (error:
                                                              // errno); it is kept and tried again
inline constexpr int32_t ZOR_LOUD_EVENT_RECORD_RESUMED = 2;   // the kept lines are written now
inline constexpr int32_t ZOR_LOUD_EVENT_AUDIO_UNMEASURED = 3; // audio went unmeasured (a full ring)

// System module: tray states (ZORSys_UpdateTray) and balloon icons (ZORSys_ShowNotification).
inline constexpr int32_t ZOR_TRAY_STATE_STOPPED = 0;
inline constexpr int32_t ZOR_TRAY_STATE_RECORDING = 1;
inline constexpr int32_t ZOR_TRAY_STATE_ALERT = 2;
inline constexpr int32_t ZOR_NOTIFY_ICON_INFO = 1;
inline constexpr int32_t ZOR_NOTIFY_ICON_WARNING = 2;
inline constexpr int32_t ZOR_NOTIFY_ICON_ERROR = 3;

// A recorder slot's limits: segment minutes, MP3 bit rate (kbit/s), retention days.
inline constexpr int32_t ZOR_SPLIT_MINUTES_MIN = 1;
inline constexpr int32_t ZOR_SPLIT_MINUTES_MAX = 60;
inline constexpr int32_t ZOR_BITRATE_KBPS_MIN = 32;
inline constexpr int32_t ZOR_BITRATE_KBPS_MAX = 320;
inline constexpr int32_t ZOR_RETENTION_DAYS_MAX = 3650;

#pragma pack(push, 1)

struct TZORModuleInfo {
    uint32_t StructSize;
    uint32_t AbiVersion;
    int32_t ModuleId;
    uint16_t VersionMajor;
    uint16_t VersionMinor;
    uint16_t VersionPatch;
    uint16_t VersionBuild;
};

struct TZORRecorderConfig {
    uint32_t StructSize;
    ZORBool Enabled;
    int32_t SplitMinutes;
    int32_t BitrateKbps;
    char16_t OutputFolder[ZOR_FOLDER_CHARS];
};

struct TZORRecorderSlotStatus {
    uint32_t StructSize;
    int32_t State;
    int32_t ElapsedSeconds;
    int32_t TargetSeconds;
    int64_t BytesWrittenCurrent;
    int32_t LastErrorCode;
    char16_t CurrentFilePath[ZOR_FOLDER_CHARS];
};

struct TZORUpdateInfo {
    uint32_t StructSize;
    ZORBool UpdateAvailable;
    uint16_t LatestMajor;
    uint16_t LatestMinor;
    uint16_t LatestPatch;
    uint16_t Reserved;
    char16_t LatestVersionStr[32];
    char16_t DownloadUrl[1024];
    char16_t SiteUrl[1024];
    char16_t ExpectedSha256[128];
};

#pragma pack(pop)

static_assert(sizeof(TZORModuleInfo) == 20);
static_assert(offsetof(TZORModuleInfo, StructSize) == 0);
static_assert(offsetof(TZORModuleInfo, AbiVersion) == 4);
static_assert(offsetof(TZORModuleInfo, ModuleId) == 8);
static_assert(offsetof(TZORModuleInfo, VersionMajor) == 12);
static_assert(offsetof(TZORModuleInfo, VersionMinor) == 14);
static_assert(offsetof(TZORModuleInfo, VersionPatch) == 16);
static_assert(offsetof(TZORModuleInfo, VersionBuild) == 18);

static_assert(sizeof(TZORRecorderConfig) == 1056);
static_assert(offsetof(TZORRecorderConfig, StructSize) == 0);
static_assert(offsetof(TZORRecorderConfig, Enabled) == 4);
static_assert(offsetof(TZORRecorderConfig, SplitMinutes) == 8);
static_assert(offsetof(TZORRecorderConfig, BitrateKbps) == 12);
static_assert(offsetof(TZORRecorderConfig, OutputFolder) == 16);

static_assert(sizeof(TZORRecorderSlotStatus) == 1068);
static_assert(offsetof(TZORRecorderSlotStatus, StructSize) == 0);
static_assert(offsetof(TZORRecorderSlotStatus, State) == 4);
static_assert(offsetof(TZORRecorderSlotStatus, ElapsedSeconds) == 8);
static_assert(offsetof(TZORRecorderSlotStatus, TargetSeconds) == 12);
static_assert(offsetof(TZORRecorderSlotStatus, BytesWrittenCurrent) == 16);
static_assert(offsetof(TZORRecorderSlotStatus, LastErrorCode) == 24);
static_assert(offsetof(TZORRecorderSlotStatus, CurrentFilePath) == 28);

static_assert(sizeof(TZORUpdateInfo) == 4432);
static_assert(offsetof(TZORUpdateInfo, StructSize) == 0);
static_assert(offsetof(TZORUpdateInfo, UpdateAvailable) == 4);
static_assert(offsetof(TZORUpdateInfo, LatestMajor) == 8);
static_assert(offsetof(TZORUpdateInfo, LatestMinor) == 10);
static_assert(offsetof(TZORUpdateInfo, LatestPatch) == 12);
static_assert(offsetof(TZORUpdateInfo, Reserved) == 14);
static_assert(offsetof(TZORUpdateInfo, LatestVersionStr) == 16);
static_assert(offsetof(TZORUpdateInfo, DownloadUrl) == 80);
static_assert(offsetof(TZORUpdateInfo, SiteUrl) == 2128);
static_assert(offsetof(TZORUpdateInfo, ExpectedSha256) == 4176);

extern "C" {
typedef void (*TZORPcmCallback)(const void* Data, uint32_t ByteLen, uint16_t SampleRate,
                                uint16_t Channels, uint16_t BitsPerSample, void* UserData);
typedef void (*TZORAudioStatusCallback)(int32_t EventCode, int32_t ErrorCode,
                                        const char16_t* MessageText, void* UserData);
typedef void (*TZORRecorderEventCallback)(int32_t SlotIndex, int32_t EventCode,
                                          int32_t ErrorCode, const char16_t* DetailText,
                                          void* UserData);
typedef void (*TZORDetectorEventCallback)(int32_t EventCode, float CurrentRmsDbfs,
                                          void* UserData);
typedef void (*TZORLoudnessEventCallback)(int32_t SlotIndex, int32_t EventCode, int32_t ErrorCode,
                                          const char16_t* DetailText, void* UserData);
typedef void (*TZORDownloadProgressCallback)(int64_t BytesRead, int64_t TotalBytes,
                                             void* UserData, ZORBool* CancelDownload);
}

// Copies Source into Dest (capacity MaxChars UTF-16 units, terminator included),
// cutting silently; writes nothing when Dest is null or MaxChars is 0.
void CopyToWideBuffer(std::u16string_view Source, char16_t* Dest, uint32_t MaxChars);

// Fills the identity record of a module (zero-fills all 20 bytes first); returns ZOR_TRUE,
// or ZOR_FALSE for a null record.
ZORBool FillModuleInfo(TZORModuleInfo* Info, int32_t ModuleId);
