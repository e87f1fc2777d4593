// The recorded segments of the extraction tests; see uClipFixture.h.
#include "uClipFixture.h"


#include <filesystem>

#include "RecorderHarness.h"
#include "uPhaseSignal.h"
#include "uZORErrors.h"
#include "uZORStrings.h"

namespace {

// Records Frames frames from FirstFrame as one recording session; the files it opened, in order.
bool RecordSession(TRecorderModule& Module, TEventLog& Log, const std::string& Folder, int64_t FirstFrame,
                   int64_t Frames, std::vector<std::string>& Opened, std::string& Error)
{
    // The log is shared by the sessions; without the reset, a later session would add the files of
    // an earlier one to Opened again.
    Log.Reset();
    if (Module.Configure(0, true, 1, 128, Folder) != ERR_OK || Module.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE) != ERR_OK) {
        Error = "recorder start: " + Module.LastErrorText();
        return false;
    }
    TPacedPush push;
    push.Module = &Module;
    push.Log = &Log;
    push.Fill = FillPhaseSignal;
    // The result is only kept here, so that the recorder is stopped after a failed push as well.
    const bool pushed = push.Push(FirstFrame, Frames, Error);
    Module.RecStopAll(0);
    if (!pushed)
        return false;
    for (const TRecEvent& e : Log.Events())
        if (e.Code == ZOR_REC_EVENT_FILE_CREATED)
            Opened.push_back(e.Detail);
    return true;
}

TRecordedSegments Record(const std::string& Folder)
{
    TRecordedSegments out;
    // The first session has 2,668,050 frames, which the 1-minute split cuts into A (2,646,000) and
    // B (22,050). The second gives three full minutes.
    const int64_t first = 60 * kRate + kRate / 2, second = 180 * kRate;
    std::vector<std::string> opened;
    if (!RecordPhaseSessions(Folder, {first, second}, opened, out.Error))
        return out;
    // Checked before Paths is filled, since SegA to SegE index it directly.
    if (opened.size() != 5) {
        out.Error = StrFormat("recorded %zu segments, expected 5", opened.size());
        return out;
    }
    out.Paths = opened;
    out.SourceStart = {0, 60 * kRate, first, first + 60 * kRate, first + 120 * kRate};
    out.Frames = {60 * kRate, kRate / 2, 60 * kRate, 60 * kRate, 60 * kRate};
    return out;
}

} // namespace

bool RecordPhaseSessions(const std::string& Folder, const std::vector<int64_t>& SessionFrames,
                         std::vector<std::string>& Opened, std::string& Error)
{
    TRecorderModule module;
    TEventLog log;
    if (!module.Load(Error))
        return false;
    // The module keeps a pointer to this local log, so it is shut down and unloaded below before
    // the log goes out of scope.
    module.RecSetEventCallback(&TEventLog::Callback, &log);
    bool ok = module.RecInitialize(LibraryFolder().c_str()) == ERR_OK;
    if (!ok)
        Error = "recorder init: " + module.LastErrorText();
    int64_t at = 0;
    for (const int64_t frames : SessionFrames) {
        if (!ok)
            break;
        ok = RecordSession(module, log, Folder, at, frames, Opened, Error);
        // The next session goes on at the source frame where this one ended, so C starts at
        // 2,668,050 and the phase runs on across the stop.
        at += frames;
    }
    module.RecShutdown();
    module.Unload();
    return ok;
}

const TRecordedSegments& RecordedSegments()
{
    // Declared before the recording, so the folder exists while it is made and is destroyed after
    // it. A failed recording is kept too: later calls get the same Error, with no second attempt.
    static TZORScratchFolder folder;
    static const TRecordedSegments recorded = Record(folder.Sub("rec"));
    return recorded;
}

bool LinkSegments(const std::string& Folder, const std::vector<std::pair<int, std::string>>& Links, std::string& Error,
                  bool Copy)
{
    const TRecordedSegments& rec = RecordedSegments();
    if (!rec.Error.empty()) {
        Error = rec.Error;
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(Folder, ec);
    // A hard link shares its data and times with the recorded segment, so a test that wants to
    // alter a file needs a copy. A name already present in Folder is an error either way.
    for (const auto& [index, name] : Links) {
        if (Copy)
            std::filesystem::copy_file(rec.Paths[size_t(index)], Folder + "/" + name, ec);
        else
            std::filesystem::create_hard_link(rec.Paths[size_t(index)], Folder + "/" + name, ec);
        if (ec) {
            Error = "link " + name + ": " + ec.message();
            return false;
        }
    }
    return true;
}
