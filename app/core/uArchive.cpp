// Archive replication of the main program; see uArchive.h.
#include "uArchive.h"

#include <cstring>
#include <optional>

#include "uAppWindowMessages.h"
#include "uArchiveCommand.h"
#include "uZORFiles.h"
#include "uZORStrings.h"
#include "uZORWindowMessages.h"

// Feeds one queue and one copy worker per replicated recorder. Apply compares the targets of the
// settings with the running workers and starts, keeps or replaces them; RecorderEvent puts closed
// segments into the queue and wakes the worker; the worker's notices travel back through the
// window's message queue to Handle. A slot is empty while its recorder has no target. FStopped is
// final: after Stop, those three methods return without doing anything.
struct TZORArchive::TSlot {
    std::unique_ptr<TZORArchiveWorker> Worker;
    // The first "file created" after the start looks at the folder from this horizon on.
    bool LookPending = true;
    // Taken from the queue once, in StartSlot. Empty means the queue had never been started, so
    // the look covers the whole folder.
    std::string LookFrom;
};

// The index in the result is the recorder's slot, and an empty entry means no copying. An invalid
// rclone configuration path empties all three, since every target would use it.
std::array<std::optional<TZORArchiveTarget>, 3> ArchiveTargetsFor(const TZORAppConfig& Config,
                                                                   const std::string& AppDir)
{
    std::array<std::optional<TZORArchiveTarget>, 3> targets;
    std::string why;
    if (!CheckRcloneConfigPath(Config.RcloneConfigPath, why))
        return targets;
    for (size_t i = 0; i < targets.size(); ++i) {
        const TRecorderSlotCfg& slot = Config.Slots[i];
        if (!IsSlotActive(Config, i) || slot.ReplicateTo.empty() || !CheckArchiveDestination(slot.ReplicateTo, why))
            continue;
        // Apply compares this normalised form with the running worker's target, so two spellings
        // that normalise alike do not restart a worker.
        const std::string folder = NormalizeFolder(slot.OutputFolder);
        if (folder.empty())
            continue;
        targets[i] = TZORArchiveTarget{i, folder, slot.ReplicateTo, RcloneConfigFor(Config.RcloneConfigPath, AppDir)};
    }
    return targets;
}

TZORArchive::TZORArchive(ZORWindowHandle Window, std::string AppDir, TZORArchiveOutput Output,
                         TZORArchiveTiming Timing)
    : FWindow(Window), FAppDir(std::move(AppDir)), FOutput(std::move(Output)), FTiming(Timing)
{
}

TZORArchive::~TZORArchive() { Stop(); }

// An equal target leaves its worker untouched, along with a copy in progress and the pending look.
// A change in any compared part of the target stops the worker and builds a new slot.
void TZORArchive::Apply(const TZORAppConfig& Config)
{
    if (FStopped)
        return;
    const auto targets = ArchiveTargetsFor(Config, FAppDir);
    for (size_t i = 0; i < targets.size(); ++i) {
        TSlot* slot = FSlots[i].get();
        if (slot && targets[i] && slot->Worker->Target() == *targets[i])
            continue;
        if (slot) {
            // Read now because the reset below drops the slot, and the line about the disabled
            // copy still needs the count.
            const size_t left = slot->Worker->Queue()->Size();
            // The old worker has to be gone before StartSlot loads a queue: when only the
            // destination changed, both use the same folder and therefore the same stored queue.
            slot->Worker->Stop();
            FSlots[i].reset();
            if (!targets[i])
                FOutput.Log(StrFormat("REC %zu: cópia para o arquivo desligada; %zu gravação(ões) ficam na fila "
                                      "desta pasta.",
                                      i + 1, left));
        }
        if (targets[i])
            StartSlot(i, *targets[i]);
    }
}

// A queue that cannot be read is reported but does not prevent the start; the worker runs with the
// queue object as it is.
void TZORArchive::StartSlot(size_t Slot, const TZORArchiveTarget& Target)
{
    auto queue = std::make_shared<TZORArchiveQueue>(Target.Folder);
    int err = 0;
    if (!queue->Load(err))
        FOutput.Log(StrFormat("REC %zu: a fila do arquivo em %s não pôde ser lida (%s); a pasta será verificada "
                              "por inteiro.",
                              Slot + 1, Target.Folder.c_str(), std::strerror(err)));
    auto slot = std::make_unique<TSlot>();
    slot->LookFrom = queue->Started() ? queue->Horizon() : std::string();
    // Copied into a local so that the callback captures the handle alone and never reaches into
    // this object from the worker.
    const ZORWindowHandle window = FWindow;
    auto post = [window](TZORArchiveNotice Notice) {
        ZORPostWindowPayload(window, WM_ZOR_ARCHIVEEVENT, std::make_unique<TZORArchiveNotice>(std::move(Notice)));
    };
    // Counted before the queue is moved into the worker; afterwards the local pointer is null.
    const size_t queued = queue->Size();
    slot->Worker = std::make_unique<TZORArchiveWorker>(Target, std::move(queue), std::move(post), FTiming);
    FSlots[Slot] = std::move(slot);
    FOutput.Log(StrFormat("REC %zu: cópia das gravações para o arquivo ativada (%s); %zu gravação(ões) na fila.",
                          Slot + 1, Target.Destination.c_str(), queued));
}

// Only a "file created" event completes the pending look. A "file closed" that comes first queues
// its own segment and leaves LookPending set.
void TZORArchive::RecorderEvent(size_t Slot, int32_t EventCode, const std::string& Path)
{
    if (Slot >= FSlots.size() || !FSlots[Slot] || FStopped)
        return;
    TSlot& slot = *FSlots[Slot];
    TZORArchiveQueue& queue = *slot.Worker->Queue();
    size_t added = 0;
    if (EventCode == ZOR_REC_EVENT_FILE_CLOSED) {
        // Until the folder was looked at, the horizon stays where it was: retention keeps
        // everything after it, and the look queues what is older than this segment.
        const std::string name = ZORFileNameOf(Path);
        NoteSave(Slot, queue.Add({name}, slot.LookPending ? std::string() : name, added));
    } else if (EventCode == ZOR_REC_EVENT_FILE_CREATED && slot.LookPending) {
        // The writer finished what a kill left before it opened this file; everything else
        // in the folder is closed now.
        const std::string open = ZORFileNameOf(Path);
        // The file just opened is left out of the look and passed as the new horizon; its own
        // "file closed" event queues it later.
        NoteSave(Slot, queue.Add(ClosedRecordingsFrom(slot.Worker->Target().Folder, slot.LookFrom, open), open, added));
        slot.LookPending = false;
        // Reported only for the look at a whole folder. Later looks add what they find without a
        // line.
        if (added > 0 && slot.LookFrom.empty())
            FOutput.Log(StrFormat("REC %zu: %zu gravação(ões) já existentes na pasta entraram na fila do arquivo.",
                                  Slot + 1, added));
    } else {
        return;
    }
    if (added > 0)
        slot.Worker->Wake();
}

// Writes a line for a failure reported as new and for the recovery; other save states pass
// silently. FSlots[Slot] must be filled, which RecorderEvent has checked.
void TZORArchive::NoteSave(size_t Slot, const TZORArchiveQueue::TSaveResult& Save)
{
    if (Save.State == TZORArchiveQueue::TSave::FailedNow)
        FOutput.Log(ArchiveQueueSaveLine(Slot, FSlots[Slot]->Worker->Target().Folder, Save.Err));
    else if (Save.State == TZORArchiveQueue::TSave::WrittenAgain)
        FOutput.Log(StrFormat("REC %zu: a fila do arquivo voltou a ser gravada.", Slot + 1));
}

// Every notice goes to the history, but only Failing and Recovered also notify. Notify may be left
// unset; Log is called unchecked and must be set.
void TZORArchive::Handle(const TZORArchiveNotice& Notice)
{
    if (FStopped)
        return;
    FOutput.Log(Notice.Text);
    if (!FOutput.Notify)
        return;
    if (Notice.Kind == TZORArchiveNotice::TKind::Failing)
        FOutput.Notify(StrFormat("REC %zu: a cópia para o arquivo falhou; as gravações ficam na fila.", Notice.Slot + 1),
                       true);
    else if (Notice.Kind == TZORArchiveNotice::TKind::Recovered)
        FOutput.Notify(StrFormat("REC %zu: a cópia para o arquivo voltou a funcionar.", Notice.Slot + 1), false);
}

// The slots are kept, so the two metrics methods below can still be called after the stop.
void TZORArchive::Stop()
{
    FStopped = true;
    for (auto& slot : FSlots)
        if (slot)
            slot->Worker->Stop();
}

// Recorders whose copy was switched off are not counted, even if segments remain in their folder's
// queue, because Apply dropped their slot.
int64_t TZORArchive::BacklogFiles() const
{
    int64_t n = 0;
    for (const auto& slot : FSlots)
        if (slot)
            n += static_cast<int64_t>(slot->Worker->Queue()->Size());
    return n;
}

// The latest time among the workers wins, so one recorder that keeps copying hides another that
// has stopped succeeding.
double TZORArchive::LastSuccessUnix() const
{
    double t = 0;
    for (const auto& slot : FSlots)
        if (slot)
            t = std::max(t, slot->Worker->LastSuccessUnix());
    return t;
}
