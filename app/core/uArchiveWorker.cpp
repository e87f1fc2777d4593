// The archive copy of one recorder; see uArchiveWorker.h.
#include "uArchiveWorker.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "uArchiveCommand.h"
#include "uZORSpawn.h"
#include "uZORStrings.h"

namespace {

using TClock = std::chrono::steady_clock;

// The size of a regular file (no link followed); -1 when there is none.
int64_t LocalSize(const std::string& Path)
{
    struct stat st {};
    if (::lstat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

// Why a run of rclone did not succeed, for the history.
std::string RunFailure(const TZORRunResult& Run, const char* What)
{
    if (Run.StartError != 0)
        return StrFormat("%s não pôde ser iniciado (%s)", What, std::strerror(Run.StartError));
    if (Run.TimedOut)
        return StrFormat("%s não terminou no tempo limite", What);
    const std::string summary = RcloneErrorSummary(Run.Err);
    if (Run.Signal != 0)
        return StrFormat("%s terminou pelo sinal %d", What, Run.Signal);
    return summary.empty() ? StrFormat("%s terminou com o código %d", What, Run.ExitCode)
                           : StrFormat("%s terminou com o código %d: %s", What, Run.ExitCode, summary.c_str());
}

} // namespace

std::string ArchiveQueueSaveLine(size_t Slot, const std::string& Folder, int Err)
{
    return StrFormat("REC %zu: não foi possível gravar a fila do arquivo na pasta %s (%s); a fila continua na "
                     "memória e será gravada na próxima mudança.",
                     Slot + 1, Folder.c_str(), std::strerror(Err));
}

std::string ArchiveFailingLine(size_t Slot, const std::string& Destination, const std::string& Why, size_t Queued)
{
    return StrFormat("REC %zu: falha na cópia para o arquivo (%s): %s. As gravações ficam na fila (%zu) e a cópia "
                     "será tentada de novo.",
                     Slot + 1, Destination.c_str(), Why.c_str(), Queued);
}

std::string ArchiveRecoveredLine(size_t Slot, const std::string& Destination, size_t Queued)
{
    return StrFormat("REC %zu: cópia para o arquivo restabelecida (%s); %zu gravação(ões) ainda na fila.", Slot + 1,
                     Destination.c_str(), Queued);
}

TZORArchiveWorker::TZORArchiveWorker(TZORArchiveTarget Target, std::shared_ptr<TZORArchiveQueue> Queue, TPost Post,
                                     TZORArchiveTiming Timing)
    : FTarget(std::move(Target)), FQueue(std::move(Queue)), FPost(std::move(Post)), FTiming(Timing)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        FCancelRead = TZORUniqueFd(fds[0]);
        FCancelWrite = TZORUniqueFd(fds[1]);
    }
    FThread = std::thread([this] { Run(); });
}

TZORArchiveWorker::~TZORArchiveWorker() { Stop(); }

void TZORArchiveWorker::Wake()
{
    std::lock_guard<std::mutex> lock(FLock);
    FWoken = true;
    FWake.notify_all();
}

void TZORArchiveWorker::Stop()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopRequested = true;
        FWake.notify_all();
    }
    if (FCancelWrite.Valid()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(FCancelWrite.Get(), &byte, 1);
    }
    if (FThread.joinable())
        FThread.join();
}

void TZORArchiveWorker::Run()
{
    std::chrono::milliseconds delay = FTiming.FirstRetry;
    TClock::time_point nextTry{};
    std::unique_lock<std::mutex> lock(FLock);
    while (!FStopRequested) {
        if (FFailing.load() && TClock::now() < nextTry) {
            FWake.wait_until(lock, nextTry, [this] { return FStopRequested; });
            continue;
        }
        FWoken = false;
        lock.unlock();
        std::string name, why;
        TOutcome outcome = TOutcome::Stopped;
        const bool any = FQueue->Front(name);
        if (any) {
            try {
                outcome = CopyOne(name, why);
            } catch (const std::exception& e) {
                outcome = TOutcome::Failed;
                why = e.what();
            }
        }
        lock.lock();
        if (!any) {
            FWake.wait(lock, [this] { return FStopRequested || FWoken; });
            continue;
        }
        if (outcome == TOutcome::Stopped)
            break;
        if (outcome == TOutcome::Failed) {
            if (!FFailing.exchange(true))
                FPost({FTarget.Slot, TZORArchiveNotice::TKind::Failing,
                       ArchiveFailingLine(FTarget.Slot, FTarget.Destination, why, FQueue->Size())});
            nextTry = TClock::now() + delay;
            delay = std::min(delay * 2, FTiming.MaxRetry);
            continue;
        }
        delay = FTiming.FirstRetry;
        if (outcome == TOutcome::Copied) {
            FLastSuccess.store(static_cast<double>(std::time(nullptr)));
            if (FFailing.exchange(false))
                FPost({FTarget.Slot, TZORArchiveNotice::TKind::Recovered,
                       ArchiveRecoveredLine(FTarget.Slot, FTarget.Destination, FQueue->Size())});
        }
    }
}

TZORArchiveWorker::TOutcome TZORArchiveWorker::CopyOne(const std::string& Name, std::string& Why)
{
    const std::string source = FTarget.Folder + "/" + Name;
    const int64_t size = LocalSize(source);
    if (size < 0) {
        // Removed by hand or by another program: nothing is left to copy.
        NoteSave(FQueue->Remove(Name));
        FPost({FTarget.Slot, TZORArchiveNotice::TKind::Missing,
               StrFormat("REC %zu: a gravação %s não existe mais na pasta e saiu da fila do arquivo.",
                         FTarget.Slot + 1, Name.c_str())});
        return TOutcome::Gone;
    }
    const std::string rclone = ZORFindProgram("rclone");
    if (rclone.empty()) {
        Why = "o programa rclone não foi encontrado (instale o pacote rclone)";
        return TOutcome::Failed;
    }
    const std::string ionice = ZORFindProgram("ionice");
    const std::string nice = ZORFindProgram("nice");
    const std::string target = ArchiveTargetOf(FTarget.Destination, Name);
    const auto run = [&](const TZORCommand& Command) {
        return ZORRunAndWait(Command.Program, Command.Args, FTarget.Folder, FCancelRead.Get(),
                             static_cast<int>(FTiming.CopyLimit.count()));
    };
    const TZORRunResult copy = run(RcloneCopyCommand(ionice, nice, rclone, FTarget.RcloneConfig, source, target));
    if (copy.Cancelled)
        return TOutcome::Stopped;
    if (!copy.Succeeded()) {
        Why = RunFailure(copy, "o rclone");
        return TOutcome::Failed;
    }
    // Counted only once the destination holds the segment whole.
    const TZORRunResult stat = run(RcloneStatCommand(ionice, nice, rclone, FTarget.RcloneConfig, target));
    if (stat.Cancelled)
        return TOutcome::Stopped;
    int64_t remote = -1;
    if (!stat.Succeeded()) {
        Why = RunFailure(stat, "a conferência do rclone");
        return TOutcome::Failed;
    }
    if (!ParseRcloneStatSize(stat.Out, remote) || remote != size || LocalSize(source) != size) {
        Why = StrFormat("o destino guardou %s com %lld bytes em vez de %lld", Name.c_str(),
                        static_cast<long long>(remote), static_cast<long long>(size));
        return TOutcome::Failed;
    }
    NoteSave(FQueue->Remove(Name));
    return TOutcome::Copied;
}

void TZORArchiveWorker::NoteSave(const TZORArchiveQueue::TSaveResult& Save)
{
    if (Save.State == TZORArchiveQueue::TSave::FailedNow)
        FPost({FTarget.Slot, TZORArchiveNotice::TKind::QueueNotSaved,
               ArchiveQueueSaveLine(FTarget.Slot, FTarget.Folder, Save.Err)});
    else if (Save.State == TZORArchiveQueue::TSave::WrittenAgain)
        FPost({FTarget.Slot, TZORArchiveNotice::TKind::QueueSavedAgain,
               StrFormat("REC %zu: a fila do arquivo voltou a ser gravada.", FTarget.Slot + 1)});
}
