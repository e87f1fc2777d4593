// The window's "Extrair trecho..." without widgets: the recorders it offers, the range and
// file it proposes, and one extraction at a time on a worker thread that the dialog polls
// for progress and the result and can cancel. Recording goes on meanwhile: the extraction
// only reads the recorder's folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "uClipExtractor.h"
#include "uConfigManager.h"

// A recorder the dialog offers: REC SlotNo with its folder and bit rate as saved.
struct TExtractRecorder {
    int SlotNo = 0;
    std::string Folder;
    int BitrateKbps = 0;
    std::string Caption;  // "REC 1 - /folder"
};

// REC 1..3 in order, each that has a folder (enabled or not: its recordings are still there).
std::vector<TExtractRecorder> ExtractRecordersFor(const TZORAppConfig& Config);

// The last 15 minutes up to Now, to the second.
inline constexpr int kExtractDefaultMinutes = 15;
void DefaultExtractRange(TLocalDateTime Now, TLocalDateTime& From, TLocalDateTime& To);

// "REC1_2025-03-07_14-03-00.mp3" in Folder: the recorder and the clip's first second.
std::string DefaultClipPath(const std::string& Folder, int SlotNo, TLocalDateTime From);

class TZORExtractRun {
public:
    TZORExtractRun() = default;
    ~TZORExtractRun();  // cancels a run and waits for it
    TZORExtractRun(const TZORExtractRun&) = delete;
    TZORExtractRun& operator=(const TZORExtractRun&) = delete;

    // Starts Request on a new worker; false while a run is busy or when no thread could be
    // made (Error says so).
    bool Start(const TClipRequest& Request, std::string& Error);
    bool Busy() const { return FWorker.joinable(); }
    // The worker has ended; Take gives its result.
    bool Finished() const { return FFinished.load(); }
    // 0..1000 of the clip written.
    int Permille() const;
    // Asks the worker to stop before its next block; Take then reports the cancel.
    void Cancel() { FCancel.store(true); }
    // Waits for the worker and hands over its result (outcome Failed when none ran).
    TClipResult Take();

private:
    TClipProgress FProgress;
    std::atomic<bool> FCancel{false};
    std::atomic<bool> FFinished{false};
    TClipResult FResult;
    std::thread FWorker;
};
