// The records a host binds a module library's exports into, one per module, generated from
// the module's export list in uZORExports.h: a field per export with the main program's
// name (HistInit, RecPushPcm, ...), typed after the export's own declaration, plus the
// library's file name in the program folder and the identifier its ZOR_GetModuleInfo must
// report. Records are plain copyable values; ZORBindEntries (uZORLibrary.h) fills one in
// list order and stops at the first export the library lacks.
#pragma once

#include <cstdint>

#include "uZORExports.h"
#include "uZORLibrary.h"

#define ZOR_MODULE_EXPORT_FIELD(Type, Field, Export) decltype(&::Export) Field = nullptr;
#define ZOR_MODULE_EXPORT_BIND(Type, Field, Export) &&Bind(#Export, Field)

// Record: the record's name; File and Id: the library and the identity it must report;
// List: the module's export list.
#define ZOR_MODULE_EXPORTS(Record, File, Id, List)                                       \
    struct Record {                                                                      \
        static constexpr const char* FileName = File;                                    \
        static constexpr int32_t ModuleId = Id;                                          \
        List(ZOR_MODULE_EXPORT_FIELD)                                                    \
        bool BindEntries(TZORBinder& Bind) { return true List(ZOR_MODULE_EXPORT_BIND); } \
    }

ZOR_MODULE_EXPORTS(TZORHistoryExports, "ZOR_History.so", MODULE_ID_HISTORY,
                   ZOR_HISTORY_EXPORTS);
ZOR_MODULE_EXPORTS(TZORSystemExports, "ZOR_System.so", MODULE_ID_SYSTEM, ZOR_SYSTEM_EXPORTS);
ZOR_MODULE_EXPORTS(TZORDetectorExports, "ZOR_Detector.so", MODULE_ID_DETECTOR,
                   ZOR_DETECTOR_EXPORTS);
ZOR_MODULE_EXPORTS(TZORAudioExports, "ZOR_Audio.so", MODULE_ID_AUDIO, ZOR_AUDIO_EXPORTS);
ZOR_MODULE_EXPORTS(TZORRecorderExports, "ZOR_Recorder.so", MODULE_ID_RECORDER,
                   ZOR_RECORDER_EXPORTS);
ZOR_MODULE_EXPORTS(TZORUpdateExports, "ZOR_Update.so", MODULE_ID_UPDATE, ZOR_UPDATE_EXPORTS);
ZOR_MODULE_EXPORTS(TZORLoudnessExports, "ZOR_Loudness.so", MODULE_ID_LOUDNESS,
                   ZOR_LOUDNESS_EXPORTS);

#undef ZOR_MODULE_EXPORTS
#undef ZOR_MODULE_EXPORT_BIND
#undef ZOR_MODULE_EXPORT_FIELD
