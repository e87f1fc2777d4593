// The window's extraction without widgets; see uExtractRun.h.
#include "uExtractRun.h"

#include <system_error>

#include "uZORStrings.h"

// Prepares what the extraction dialog offers and runs one extraction at a time on a worker thread.
// A run counts as busy from Start until Take joins the worker, even after the work itself has
// ended, so each result must be taken before the next Start. Progress and flags are atomics that
// can be polled meanwhile; the result is a plain field, read only after the join.
std::vector<TExtractRecorder> ExtractRecordersFor(const TZORAppConfig& Config)
{
    std::vector<TExtractRecorder> out;
    for (size_t i = 0; i < Config.Slots.size(); ++i) {
        const std::string folder = NormalizeFolder(Config.Slots[i].OutputFolder);
        if (folder.empty())
            continue;
        const int n = int(i + 1);
        out.push_back({n, folder, IsValidBitrate(Config.Slots[i].BitrateKbps) ? Config.Slots[i].BitrateKbps : 0,
                       StrFormat("REC %d - %s", n, folder.c_str())});
    }
    return out;
}

void DefaultExtractRange(TLocalDateTime Now, TLocalDateTime& From, TLocalDateTime& To)
{
    To = Now;
    From = Now - std::chrono::minutes(kExtractDefaultMinutes);
}

std::string DefaultClipPath(const std::string& Folder, int SlotNo, TLocalDateTime From)
{
    std::string stamp = FormatClipTime(From);
    // Positions 10, 13 and 16 are the blank and the two colons: "2025-03-07 14:03:00" becomes
    // "2025-03-07_14-03-00".
    stamp[10] = '_';
    stamp[13] = stamp[16] = '-';
    const std::string folder = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
    return StrFormat("%sREC%d_%s.mp3", folder.c_str(), SlotNo, stamp.c_str());
}

TZORExtractRun::~TZORExtractRun()
{
    // Destroying a thread that is still joinable would terminate the program; cancelling first
    // shortens the wait.
    Cancel();
    if (FWorker.joinable())
        FWorker.join();
}

bool TZORExtractRun::Start(const TClipRequest& Request, std::string& Error)
{
    if (FWorker.joinable()) {
        Error = "Uma extração já está em andamento.";
        return false;
    }
    // Reset before the thread exists, or a cancel left from the previous run would stop this one.
    FCancel.store(false);
    FFinished.store(false);
    FProgress.Done.store(0);
    FProgress.Total.store(0);
    try {
        FWorker = std::thread([this, Request] {
            FResult = ExtractClip(Request, &FProgress, &FCancel);
            FFinished.store(true);
        });
    } catch (const std::system_error& e) {
        Error = StrFormat("Não foi possível iniciar a extração (%s).", e.what());
        return false;
    }
    return true;
}

int TZORExtractRun::Permille() const
{
    const int64_t total = FProgress.Total.load(), done = FProgress.Done.load();
    return total > 0 ? int(done * 1000 / total) : 0;
}

TClipResult TZORExtractRun::Take()
{
    if (!FWorker.joinable()) {
        TClipResult none;
        none.ErrorText = "Nenhuma extração em andamento.";
        return none;
    }
    FWorker.join();
    return std::move(FResult);
}
