// A core library that lacks BASS_RecordGetInput, and nothing else, for the binding test.
#include <cstdint>

#define FAKE(name) extern "C" __attribute__((visibility("default"))) int32_t name() { return 0; }
FAKE(BASS_GetVersion)
FAKE(BASS_ErrorGetCode)
FAKE(BASS_SetConfig)
FAKE(BASS_Init)
FAKE(BASS_Free)
FAKE(BASS_StreamCreate)
FAKE(BASS_StreamFree)
FAKE(BASS_StreamPutData)
FAKE(BASS_RecordGetDeviceInfo)
FAKE(BASS_RecordInit)
FAKE(BASS_RecordGetDevice)
FAKE(BASS_RecordFree)
FAKE(BASS_RecordGetInfo)
FAKE(BASS_RecordGetInputName)
FAKE(BASS_RecordSetInput)
FAKE(BASS_RecordStart)
FAKE(BASS_ChannelIsActive)
FAKE(BASS_ChannelStop)
FAKE(BASS_ChannelGetData)
