// The settings of ZORVigil: the TZORAppConfig record and its defaults, reading and writing
// "configuracao.ini" in the program folder with every value checked, and the checks that
// must hold before recording starts (output folders and retention periods). Functions that
// can fail return false with a Portuguese text in ErrorText, which they clear on entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "uZORContracts.h"

// One recorder's settings.
struct TRecorderSlotCfg {
    bool Enabled = false; // always true for REC 1
    int32_t SplitMinutes = 0;
    int32_t BitrateKbps = 0;
    std::string OutputFolder;
    int32_t RetentionDays = 0; // 0 = no cleanup
    std::string ReplicateTo;   // rclone destination of the closed segments; empty = off

    bool operator==(const TRecorderSlotCfg&) const = default;
};

struct TZORAppConfig {
    std::string AudioDeviceName;
    std::string AudioInputName;
    int32_t AudioDeviceFallbackIndex = 0; // -1 = none
    int32_t AudioInputFallbackIndex = 0;
    std::array<TRecorderSlotCfg, 3> Slots; // REC 1, REC 2, REC 3
    bool AutoStartRecording = false;
    bool StartWithWindows = false;
    bool StartMinimizedToTray = false;
    bool DetectorEnabled = false;
    int32_t DetectorThresholdDbfs = 0;
    int32_t DetectorToleranceSeconds = 0;
    bool UpdateCheckOnStartup = false;
    std::string UpdateManifestUrl; // built into the program, never read from the file
    std::string UpdateSiteUrl;     // same
    int32_t MetricsPort = 0;       // [Monitoramento] Porta: 0 = no metrics served
    std::string MetricsAddress;    // [Monitoramento] Endereco: the address the metrics listen on
    std::string RcloneConfigPath;  // [Arquivo] ConfigRclone: empty = rclone's own

    bool operator==(const TZORAppConfig&) const = default;
};

// The MP3 bit rates the encoder takes (MPEG-1 layer III), in kbit/s.
inline constexpr std::array<int32_t, 14> BitrateChoices = {
    ZOR_BITRATE_KBPS_MIN, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, ZOR_BITRATE_KBPS_MAX};

// Where the metrics listen unless the operator says otherwise: this computer only.
inline constexpr char kDefaultMetricsAddress[] = "127.0.0.1";

// The recorder receives its folder in a 520-unit UTF-16 buffer that includes the terminator.
inline constexpr size_t kMaxOutputFolderUnits = 519;

// Defaults; the folders are AppDir/Gravacoes/REC1 ... REC3.
TZORAppConfig DefaultAppConfig(const std::string& AppDir);

// One of BitrateChoices.
bool IsValidBitrate(int32_t Kbps);
// The text for recorder SlotNo 1..3 whose bit rate Kbps is not one of them.
std::string BitrateErrorText(int SlotNo, int32_t Kbps);

// The ranges the detector module takes: -96..0 dBFS, 1..86400 s.
bool IsValidDetectorThreshold(int32_t Dbfs);
bool IsValidDetectorTolerance(int32_t Seconds);

// Folder trimmed; a relative one is taken inside AppDir, as the default folders are, never
// in the working directory (which differs between the menu, the service and a terminal).
std::string ResolveFolder(const std::string& Folder, const std::string& AppDir);

// A recorder is active when it is REC 1 (Index 0) or enabled.
bool IsSlotActive(const TZORAppConfig& Config, size_t Index);

// Reads IniPath into Config (starting from the defaults); false with one line per problem
// (CR LF between lines). A split time, bit rate or detector value out of range is replaced by
// its default (a last line says so); a relative folder is taken inside AppDir. A missing
// file is created with the defaults; when that fails the result is false with the save's
// text and Config holds the defaults. Only a regular file of at most 4 MiB is read: anything
// else (a pipe, a device, a folder) is refused with its reason, on the defaults.
bool LoadAppConfig(const std::string& IniPath, const std::string& AppDir, TZORAppConfig& Config,
                   std::string& ErrorText);

// Writes every value into IniPath, keeping whatever else the file holds, and replaces the
// file atomically. A string value holding CR, LF or NUL is refused and nothing is written.
bool SaveAppConfig(const std::string& IniPath, const TZORAppConfig& Config, std::string& ErrorText);

// Empty for a blank Path; otherwise Path trimmed, made absolute against the current directory,
// "." and ".." resolved as text, without a trailing "/" (except for the root).
std::string NormalizeFolder(const std::string& Path);

// Creates Folder when missing and proves that it takes a new file.
bool CheckFolderWritable(const std::string& Folder, std::string& ErrorText);

// Every active recorder's folder: not too long, created, writable, and not shared with
// another active recorder (same text ignoring ASCII case, or the same directory).
bool ValidateOutputFolders(const TZORAppConfig& Config, std::string& ErrorText);

// Two folders are one when their NormalizeFolder texts match ignoring ASCII case or they
// name the same existing directory (links count).
bool IsSameFolder(const std::string& A, const std::string& B);

// No two recorders marked in Included share a folder; false with the conflict text of
// ValidateOutputFolders for the first such pair.
bool ValidateFolderConflicts(const TZORAppConfig& Config, const std::array<bool, 3>& Included,
                             std::string& ErrorText);

// The recorders whose folders must not be shared: the active ones, which record there, and
// any with a retention, which cleans there even while disabled.
std::array<bool, 3> FoldersInUse(const TZORAppConfig& Config);

// Every active recorder keeps its recordings 1 to 3650 days.
bool ValidateRetention(const TZORAppConfig& Config, std::string& ErrorText);
