// Retention runs; see uRetentionRun.h.
#include "uRetentionRun.h"

#include <exception>
#include <memory>
#include <system_error>

#include "uAppWindowMessages.h"
#include "uArchiveCommand.h"
#include "uArchiveQueue.h"
#include "uZORStrings.h"
#include "uZORWindowMessages.h"

std::vector<TRetJob> RetentionJobsFor(const TZORAppConfig& Config)
{
    std::vector<TRetJob> jobs;
    for (size_t i = 0; i < Config.Slots.size(); ++i) {
        const TRecorderSlotCfg& slot = Config.Slots[i];
        // A destination the settings refused copies nothing: keeping its folder whole would only
        // fill the disk, so the retention runs as without Replicar (the load said why).
        std::string why;
        const bool archived = !slot.ReplicateTo.empty() && CheckArchiveDestination(slot.ReplicateTo, why) &&
                              CheckRcloneConfigPath(Config.RcloneConfigPath, why);
        if (slot.RetentionDays > 0 && !TrimBlanks(std::string_view(slot.OutputFolder)).empty())
            jobs.push_back({static_cast<int32_t>(i + 1), slot.OutputFolder, slot.RetentionDays, archived});
    }
    return jobs;
}

std::vector<std::string> RunRetentionJobs(const std::vector<TRetJob>& Jobs,
                                          const std::atomic<bool>* StopRequested,
                                          TRetentionCleanupFn Cleanup)
{
    std::vector<std::string> lines;
    for (const TRetJob& job : Jobs) {
        if (StopRequested && StopRequested->load())
            break;
        // One folder's failure must not cost the other recorders their cleanup.
        try {
            TRetentionKeepFn keep;
            if (job.KeepForArchive) {
                // Read once per run: the queue file is replaced whole, never seen half written,
                // and what the archive adds meanwhile is newer than anything due.
                auto queue = std::make_shared<TZORArchiveQueueFile>();
                int err = 0;
                const bool read = ReadArchiveQueueFile(job.Folder, *queue, err);
                keep = [queue, read](const std::string& Name) { return !read || MustKeepForArchive(*queue, Name); };
            }
            TRetentionResult result;
            if (Cleanup(job.Folder, job.Days, result, LocalNow(), StopRequested, keep)) {
                if (result.DeletedCount > 0 || result.FailedCount > 0)
                    lines.push_back(FormatRetentionLine(job.SlotNo, job.Days, result));
                if (result.KeptForArchive > 0)
                    lines.push_back(FormatRetentionKeptLine(job.SlotNo, job.Days, result.KeptForArchive));
            }
        } catch (const std::exception& e) {
            lines.push_back(FormatRetentionErrorLine(job.SlotNo, e.what()));
        } catch (...) {
            lines.push_back(FormatRetentionErrorLine(job.SlotNo, "erro inesperado"));
        }
    }
    return lines;
}

TZORRetentionRun::TZORRetentionRun(ZORWindowHandle Window) : FWindow(Window) {}

TZORRetentionRun::~TZORRetentionRun() { Stop(); }

bool TZORRetentionRun::Start(const TZORAppConfig& Config)
{
    if (FBusy || FStopped)
        return false;
    std::vector<TRetJob> jobs = RetentionJobsFor(Config);
    if (jobs.empty())
        return false;
    JoinWorker(); // the previous worker has posted its result and is ending
    try {
        FWorker = std::thread([this, jobs = std::move(jobs)] {
            std::vector<std::string> lines = RunRetentionJobs(jobs, &FStopRequested);
            if (FStopRequested.load())
                return; // the window is closing: a cut run reports nothing
            ZORPostWindowPayload(FWindow, WM_ZOR_RETENTIONDONE,
                                 std::make_unique<TZORRetentionDone>(TZORRetentionDone{std::move(lines)}));
        });
    } catch (const std::system_error&) {
        return false; // no thread now; the next tick tries again
    }
    FBusy = true;
    return true;
}

void TZORRetentionRun::Finish(const TZORRetentionDone& Result,
                              const std::function<void(const std::string&)>& Log)
{
    if (FStopped)
        return;
    for (const std::string& line : Result.Lines)
        Log(line);
    FBusy = false;
}

void TZORRetentionRun::Stop()
{
    FStopped = true;
    FStopRequested.store(true);
    JoinWorker();
    FBusy = false;
}

void TZORRetentionRun::JoinWorker()
{
    if (FWorker.joinable())
        FWorker.join();
}
