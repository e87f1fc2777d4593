// Which measured segment belongs to which recording, and its line in loudness.csv. The
// recorder reports each file it opens and closes (ZOR_REC_EVENT_FILE_CREATED, then _CLOSED, or
// _DISCARDED for one it removed because it held no audio; in order per slot); the measurement hands over each slot's segments in the same order. The k-th
// segment of a slot is the k-th file of that slot, and its line is written once both are
// there: the figures and the file's close. A line that cannot be written stays queued (its
// slot's later lines behind it) and is tried again with the next one; the failure and the
// recovery are each reported once, through Report. Used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <string>

#include "uLoudnessFigures.h"
#include "uLoudnessMeasure.h"

class TLoudnessRecord {
public:
    // Slot, ZOR_LOUD_EVENT_..., errno or 0, the Portuguese line.
    using TReport = std::function<void(int32_t Slot, int32_t Event, int32_t Error, const std::string& Text)>;

    explicit TLoudnessRecord(TReport Report);

    // A new run: what the last one left unmatched is dropped; queued lines stay.
    void BeginRun();
    void FileCreated(int32_t Slot, const std::string& Path, std::time_t Opened);
    void FileClosed(int32_t Slot, const std::string& Path);
    void SegmentMeasured(int32_t Slot, const TLoudnessFigures& Figures);
    // The run's recorders and measurement are done: files that got no figures (a file the
    // recorder opened after the last audio) and figures no file took are dropped.
    void EndRun();
    // Tries the queued lines of every slot again.
    void Flush();
    // Lines waiting for their slot's folder to take them.
    size_t QueuedLines() const;

private:
    struct TFile {
        std::string Path;
        std::time_t Opened = 0;
        bool Closed = false;
    };
    struct TLine {
        std::string Csv;
        std::string Text;
    };
    struct TSlot {
        std::deque<TFile> Files;
        std::deque<TLoudnessFigures> Figures;
        std::deque<TLine> Queued;
        bool Failing = false;
    };
    void Match(int32_t Slot);
    void FlushSlot(int32_t Slot);

    TReport FReport;
    std::array<TSlot, kLoudnessSlots> FSlots;
};
