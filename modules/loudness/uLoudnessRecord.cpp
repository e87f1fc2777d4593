// Matching segments to recordings and writing their lines; see uLoudnessRecord.h.
#include "uLoudnessRecord.h"

#include <cerrno>
#include <sys/stat.h>

#include "uZORContracts.h"
#include "uZORLoudnessCsv.h"
#include "uZORStrings.h"

namespace {

// Lines kept per slot while its folder refuses them: a day of one-minute files.
constexpr size_t kMaxQueued = 1440;

// "/rec/a.wav" gives "/rec" and a bare "a.wav" gives "."; a file directly under the root gives an
// empty string, which Match's added "/" turns back into a root path.
std::string FolderOf(const std::string& Path)
{
    const size_t slash = Path.rfind('/');
    return slash == std::string::npos ? "." : Path.substr(0, slash);
}

std::string NameOf(const std::string& Path)
{
    const size_t slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

bool ValidSlot(int32_t Slot)
{
    return Slot >= 0 && Slot < kLoudnessSlots;
}

} // namespace

TLoudnessRecord::TLoudnessRecord(TReport Report) : FReport(std::move(Report)) {}

void TLoudnessRecord::BeginRun()
{
    // Failing stays as it is along with Queued, so a failure reported in one run is not reported
    // again in the next, and its recovery still is.
    for (TSlot& s : FSlots) {
        s.Files.clear();
        s.Figures.clear();
    }
}

void TLoudnessRecord::FileCreated(int32_t Slot, const std::string& Path, std::time_t Opened)
{
    if (!ValidSlot(Slot))
        return;
    FSlots[static_cast<size_t>(Slot)].Files.push_back({Path, Opened, false});
}

void TLoudnessRecord::FileClosed(int32_t Slot, const std::string& Path)
{
    if (!ValidSlot(Slot))
        return;
    // Takes the oldest entry still open under this path, so a path that occurs twice is closed in
    // the order it was created. An unknown path changes nothing.
    for (TFile& f : FSlots[static_cast<size_t>(Slot)].Files)
        if (!f.Closed && f.Path == Path) {
            f.Closed = true;
            break;
        }
    Match(Slot);
}

void TLoudnessRecord::SegmentMeasured(int32_t Slot, const TLoudnessFigures& Figures)
{
    if (!ValidSlot(Slot))
        return;
    FSlots[static_cast<size_t>(Slot)].Figures.push_back(Figures);
    Match(Slot);
}

void TLoudnessRecord::Match(int32_t Slot)
{
    TSlot& s = FSlots[static_cast<size_t>(Slot)];
    bool added = false;
    // Only the fronts are paired: a file closed early waits behind an older one still open, which
    // keeps the k-th segment with the k-th file.
    while (!s.Files.empty() && s.Files.front().Closed && !s.Figures.empty()) {
        const TFile& file = s.Files.front();
        s.Queued.push_back({FolderOf(file.Path) + "/" + ZOR_LOUDNESS_CSV_NAME,
                            FormatLoudnessLine(NameOf(file.Path), file.Opened, s.Figures.front())});
        // The recorder removes a file that never got a whole audio frame: no line for it.
        struct stat st {};
        // Only ENOENT withdraws the line; after any other stat error it stays. This comes before
        // the size check, so a withdrawn line never pushes an older one out of a full queue. The
        // file and its figures are still both consumed below, or every later pair would shift by
        // one.
        if (::stat(file.Path.c_str(), &st) != 0 && errno == ENOENT)
            s.Queued.pop_back();
        // With 1440 lines waiting, the next one drops the oldest.
        if (s.Queued.size() > kMaxQueued)
            s.Queued.pop_front();
        s.Files.pop_front();
        s.Figures.pop_front();
        added = true;
    }
    if (added)
        FlushSlot(Slot);
}

void TLoudnessRecord::FlushSlot(int32_t Slot)
{
    TSlot& s = FSlots[static_cast<size_t>(Slot)];
    // Counted before writing, for the recovery message: three lines held back plus the new one
    // report 4.
    const size_t waiting = s.Queued.size();
    while (!s.Queued.empty()) {
        const TLine& line = s.Queued.front();
        if (!ZORAppendLoudnessLine(line.Csv, line.Text)) {
            // Copied at once, because formatting and reporting may overwrite errno.
            const int err = errno;
            if (!s.Failing)
                FReport(
                    Slot, ZOR_LOUD_EVENT_RECORD_FAILED, err,
                    StrFormat("REC %d: falha ao gravar o registro de loudness \"%s\" (erro %d). As linhas "
                              "ficam guardadas (até %zu) e serão gravadas assim que possível.",
                              Slot + 1, line.Csv.c_str(), err, kMaxQueued));
            s.Failing = true;
            // The refused line stays at the front, so the next attempt starts with it and the
            // order holds.
            return;
        }
        s.Queued.pop_front();
    }
    if (s.Failing)
        FReport(
            Slot, ZOR_LOUD_EVENT_RECORD_RESUMED, 0,
            StrFormat("REC %d: registro de loudness gravado novamente (%zu linha(s) guardada(s) gravada(s)).",
                      Slot + 1, waiting));
    s.Failing = false;
}

void TLoudnessRecord::EndRun()
{
    for (int32_t slot = 0; slot < kLoudnessSlots; ++slot) {
        // Pairs that are complete are queued before the clearing drops the rest.
        Match(slot);
        FSlots[static_cast<size_t>(slot)].Files.clear();
        FSlots[static_cast<size_t>(slot)].Figures.clear();
    }
}

void TLoudnessRecord::Flush()
{
    for (int32_t slot = 0; slot < kLoudnessSlots; ++slot)
        FlushSlot(slot);
}

size_t TLoudnessRecord::QueuedLines() const
{
    size_t n = 0;
    for (const TSlot& s : FSlots)
        n += s.Queued.size();
    return n;
}
