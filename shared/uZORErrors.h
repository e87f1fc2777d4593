// Error codes every module export returns, and their default Portuguese texts.
#pragma once

#include <cstdint>
#include <string>

// General
inline constexpr int32_t ERR_OK = 0;
// Failures are negative throughout and ERR_OK is 0, so a result below zero means failure. A
// constant added here also needs a case in ErrorCodeToText, or its default text is the
// unknown-code sentence.
inline constexpr int32_t ERR_INVALID_PARAM = -1;
inline constexpr int32_t ERR_NOT_INITIALIZED = -2;
inline constexpr int32_t ERR_ALREADY_INITIALIZED = -3;
inline constexpr int32_t ERR_BUFFER_TOO_SMALL = -4;
inline constexpr int32_t ERR_OUT_OF_MEMORY = -5;
inline constexpr int32_t ERR_INTERNAL = -6;
inline constexpr int32_t ERR_NOT_FOUND = -7;
inline constexpr int32_t ERR_ACCESS_DENIED = -8;
inline constexpr int32_t ERR_IO = -9;
// Module loading
inline constexpr int32_t ERR_LIBRARY_MISSING = -100;
// Each group starts at its own hundred and counts down, which lets a group grow without
// renumbering the next: loading runs from -100 to -103 and audio begins at -200.
inline constexpr int32_t ERR_LIBRARY_LOAD_FAILED = -101;
inline constexpr int32_t ERR_ABI_MISMATCH = -102;
inline constexpr int32_t ERR_FUNCTION_MISSING = -103;
// Audio
inline constexpr int32_t ERR_AUDIO_LIBRARY_MISSING = -200;
inline constexpr int32_t ERR_AUDIO_INIT_FAILED = -201;
inline constexpr int32_t ERR_AUDIO_DEVICE_INVALID = -202;
inline constexpr int32_t ERR_AUDIO_INPUT_INVALID = -203;
inline constexpr int32_t ERR_AUDIO_CAPTURE_ACTIVE = -204;
inline constexpr int32_t ERR_AUDIO_CAPTURE_FAILED = -205;
inline constexpr int32_t ERR_AUDIO_DEVICE_LOST = -206;
// Recorder
inline constexpr int32_t ERR_ENCODER_LIBRARY_MISSING = -300;
inline constexpr int32_t ERR_RECORDER_SLOT_INVALID = -301;
inline constexpr int32_t ERR_RECORDER_FOLDER_INVALID = -302;
inline constexpr int32_t ERR_RECORDER_FOLDER_NOT_WRITABLE = -303;
inline constexpr int32_t ERR_RECORDER_ENCODER_FAILED = -304;
inline constexpr int32_t ERR_RECORDER_ALREADY_RUNNING = -305;
// Update
inline constexpr int32_t ERR_UPDATE_SERVER = -400;
inline constexpr int32_t ERR_UPDATE_BAD_RESPONSE = -401;
inline constexpr int32_t ERR_UPDATE_INTEGRITY = -402;
inline constexpr int32_t ERR_UPDATE_DOWNLOAD = -403;
// Values must stay distinct across the groups: ErrorCodeToText uses them as case labels of one
// switch, and two equal labels do not compile.
inline constexpr int32_t ERR_UPDATE_LAUNCH = -404;

// The default text of a code; "Erro desconhecido (<code>)." for codes not in the table.
std::u16string ErrorCodeToText(int32_t Code);
