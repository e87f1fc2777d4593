// The archive queue of one recorder folder; see uArchiveQueue.h.
#include "uArchiveQueue.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "uZORFiles.h"
#include "uZORRecordingNames.h"
#include "uZORStrings.h"
#include "uZORUniqueFd.h"

namespace {

constexpr char kHorizonKey[] = "verificadas_antes_de=";
constexpr char kHeader[] = "# ZORVigil: gravações desta pasta que aguardam cópia para o arquivo (Replicar).\n"
                           "# O programa mantém este arquivo; apagá-lo faz a pasta inteira voltar para a fila.\n";

std::string QueuePath(const std::string& Folder)
{
    return ZORWithoutTrailingSlashes(Folder) + "/" + kArchiveQueueFileName;
}

bool IsSegmentName(std::string_view Name)
{
    TRecordingName parsed;
    return Name.find('/') == std::string_view::npos && ParseRecordingName(Name, parsed);
}

// Recording order: by the opening time, then by the suffix a taken second gives ("_01" after
// the plain name, "_100" after "_99"), then as text. Names that are no recordings sort first.
bool Before(std::string_view A, std::string_view B)
{
    TRecordingName a, b;
    const bool okA = ParseRecordingName(A, a), okB = ParseRecordingName(B, b);
    if (okA != okB)
        return okB;
    if (a.Stamp != b.Stamp)
        return a.Stamp < b.Stamp;
    if (a.Suffix != b.Suffix)
        return a.Suffix < b.Suffix;
    return A < B;
}

const std::string& Later(const std::string& A, const std::string& B) { return Before(A, B) ? B : A; }

void SortUnique(std::vector<std::string>& Names)
{
    std::sort(Names.begin(), Names.end(), [](const std::string& A, const std::string& B) { return Before(A, B); });
    Names.erase(std::unique(Names.begin(), Names.end()), Names.end());
}

struct TDirCloser {
    void operator()(DIR* Dir) const { ::closedir(Dir); }
};

// A writer keeps its open segment locked; a file we cannot lock shared is still being written.
bool IsClosedRegularFile(int DirFd, const char* Name)
{
    TZORUniqueFd fd(::openat(DirFd, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::flock(fd.Get(), LOCK_SH | LOCK_NB) == 0;
}

} // namespace

bool ReadArchiveQueueFile(const std::string& Folder, TZORArchiveQueueFile& Queue, int& Err)
{
    Queue = TZORArchiveQueueFile{};
    Err = 0;
    std::string text;
    if (const int err = ZORReadWholeFile(QueuePath(Folder), text); err != 0) {
        if (err == ENOENT)
            return true;
        Err = err;
        return false;
    }
    Queue.Exists = true;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string line = TrimBlanks(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.rfind(kHorizonKey, 0) == 0) {
            const std::string name = line.substr(sizeof kHorizonKey - 1);
            if (IsSegmentName(name))
                Queue.Horizon = Later(Queue.Horizon, name);
        } else if (IsSegmentName(line)) {
            Queue.Names.push_back(line);
        }
    }
    SortUnique(Queue.Names);
    return true;
}

std::string ArchiveQueueText(const TZORArchiveQueueFile& Queue)
{
    std::string text = kHeader;
    if (!Queue.Horizon.empty())
        text += kHorizonKey + Queue.Horizon + "\n";
    for (const std::string& name : Queue.Names)
        text += name + "\n";
    return text;
}

bool WriteArchiveQueueFile(const std::string& Folder, const TZORArchiveQueueFile& Queue)
{
    return ZORWriteFileAtomically(QueuePath(Folder), ArchiveQueueText(Queue), 0644);
}

bool MustKeepForArchive(const TZORArchiveQueueFile& Queue, std::string_view Name)
{
    if (!Queue.Exists || Queue.Horizon.empty() || !Before(Name, Queue.Horizon))
        return true;
    return std::binary_search(Queue.Names.begin(), Queue.Names.end(), Name,
                              [](std::string_view A, std::string_view B) { return Before(A, B); });
}

TZORArchiveQueue::TZORArchiveQueue(std::string Folder) : FFolder(std::move(Folder)) {}

bool TZORArchiveQueue::Load(int& Err)
{
    std::lock_guard<std::mutex> lock(FLock);
    const bool ok = ReadArchiveQueueFile(FFolder, FQueue, Err);
    FSize.store(FQueue.Names.size());
    return ok;
}

TZORArchiveQueue::TSaveResult TZORArchiveQueue::Add(const std::vector<std::string>& Names,
                                                    const std::string& NewHorizon, size_t& Added)
{
    std::lock_guard<std::mutex> lock(FLock);
    const size_t before = FQueue.Names.size();
    for (const std::string& name : Names)
        if (IsSegmentName(name))
            FQueue.Names.push_back(name);
    SortUnique(FQueue.Names);
    Added = FQueue.Names.size() - before;
    const std::string horizon = IsSegmentName(NewHorizon) ? Later(FQueue.Horizon, NewHorizon) : FQueue.Horizon;
    const bool changed = Added > 0 || horizon != FQueue.Horizon || !FQueue.Exists || FSaveFailing;
    FQueue.Horizon = horizon;
    const TSaveResult saved = changed ? SaveLocked() : TSaveResult{};
    FSize.store(FQueue.Names.size()); // after the file: a size seen is on the disk
    return saved;
}

bool TZORArchiveQueue::Front(std::string& Name) const
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FQueue.Names.empty())
        return false;
    Name = FQueue.Names.front();
    return true;
}

TZORArchiveQueue::TSaveResult TZORArchiveQueue::Remove(const std::string& Name)
{
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = std::lower_bound(FQueue.Names.begin(), FQueue.Names.end(), Name,
                                     [](const std::string& A, const std::string& B) { return Before(A, B); });
    if (it == FQueue.Names.end() || *it != Name)
        return {};
    FQueue.Names.erase(it);
    const TSaveResult saved = SaveLocked();
    FSize.store(FQueue.Names.size());
    return saved;
}

bool TZORArchiveQueue::Started() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FQueue.Exists;
}

std::string TZORArchiveQueue::Horizon() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FQueue.Horizon;
}

TZORArchiveQueue::TSaveResult TZORArchiveQueue::SaveLocked()
{
    if (!WriteArchiveQueueFile(FFolder, FQueue)) {
        const TSaveResult result{FSaveFailing ? TSave::StillFailing : TSave::FailedNow, errno};
        FSaveFailing = true;
        return result;
    }
    FQueue.Exists = true;
    const bool wasFailing = FSaveFailing;
    FSaveFailing = false;
    return {wasFailing ? TSave::WrittenAgain : TSave::Written, 0};
}

std::vector<std::string> ClosedRecordingsFrom(const std::string& Folder, const std::string& From,
                                              const std::string& Skip)
{
    std::vector<std::string> names;
    const std::unique_ptr<DIR, TDirCloser> dir(::opendir(Folder.c_str()));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == Skip || !IsSegmentName(name) || (!From.empty() && Before(name, From)))
            continue;
        if (IsClosedRegularFile(::dirfd(dir.get()), entry->d_name))
            names.push_back(name);
    }
    SortUnique(names);
    return names;
}
