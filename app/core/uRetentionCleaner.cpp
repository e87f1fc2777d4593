// Folder scan and date rule of the retention cleanup.
#include "uRetentionCleaner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <vector>

#include "uZORLocale.h"
#include "uZORLoudnessCsv.h"
#include "uZORStrings.h"

namespace {

using namespace std::chrono;

struct TDirCloser {
    void operator()(DIR* Dir) const { ::closedir(Dir); }
};
using TUniqueDir = std::unique_ptr<DIR, TDirCloser>;

bool StopWanted(const std::atomic<bool>* StopRequested)
{
    return StopRequested && StopRequested->load(std::memory_order_relaxed);
}

// The entry Name of the open folder, as a link itself (never its target).
bool StatEntry(DIR* Dir, const char* Name, struct stat& St)
{
    return ::fstatat(::dirfd(Dir), Name, &St, AT_SYMLINK_NOFOLLOW) == 0;
}

// A file without any write bit is protected: deleting it is refused, as rm would ask first.
bool IsDeletable(const struct stat& St)
{
    return S_ISREG(St.st_mode) && (St.st_mode & 0222) != 0;
}

void NoteDeleted(TRetentionResult& Result, const TCandidate& File, TLocalDateTime& Oldest,
                 TLocalDateTime& Newest)
{
    if (Result.DeletedCount == 0) {
        Result.OldestDeleted = Result.NewestDeleted = File.Name;
        Oldest = Newest = File.Date;
    } else if (File.Date < Oldest) {
        Result.OldestDeleted = File.Name;
        Oldest = File.Date;
    } else if (File.Date > Newest) {
        Result.NewestDeleted = File.Name;
        Newest = File.Date;
    }
    ++Result.DeletedCount;
    Result.FreedBytes += File.Size;
}

} // namespace

bool TryParseRecordingTimestamp(std::string_view FileName, TLocalDateTime& Stamp)
{
    TRecordingName name;
    Stamp = TLocalDateTime{};
    if (!ParseRecordingName(FileName, name) || name.SuffixDigits == 3)
        return false;
    Stamp = name.Stamp;
    return true;
}

bool CleanupRetentionFolder(const std::string& Folder, int32_t RetentionDays,
                            TRetentionResult& Result, TLocalDateTime NowValue,
                            const std::atomic<bool>* StopRequested, const TRetentionKeepFn& Keep)
{
    Result = TRetentionResult{};
    if (RetentionDays < 1 || TrimBlanks(std::string_view(Folder)).empty())
        return false;
    // The folder itself may be a link to the recordings' folder; its entries are not followed.
    const TUniqueDir dir(::opendir(Folder.c_str()));
    if (!dir)
        return false;
    const std::string prefix = Folder.back() == '/' ? Folder : Folder + "/";

    std::vector<TCandidate> candidates;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (StopWanted(StopRequested))
            return true;
        TLocalDateTime stamp;
        struct stat st;
        if (!TryParseRecordingTimestamp(entry->d_name, stamp) ||
            !StatEntry(dir.get(), entry->d_name, st) || !S_ISREG(st.st_mode))
            continue;
        candidates.push_back({prefix + entry->d_name, entry->d_name, stamp, int64_t(st.st_size)});
    }
    if (candidates.size() < 2)
        return true;

    // The newest recording may be the segment being written: never deleted. On equal times
    // the first listed one is kept.
    size_t newest = 0;
    for (size_t i = 1; i < candidates.size(); ++i)
        if (candidates[i].Date > candidates[newest].Date)
            newest = i;

    const local_days today = floor<days>(NowValue);
    TLocalDateTime oldestDate, newestDate;
    std::vector<std::string> deleted;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (StopWanted(StopRequested))
            break;
        TCandidate& file = candidates[i];
        if (i == newest || (today - floor<days>(file.Date)).count() <= RetentionDays)
            continue;
        if (Keep && Keep(file.Name)) {
            ++Result.KeptForArchive;
            continue;
        }
        // Looked at again right before the unlink: what is removed is still that regular file.
        struct stat st;
        if (!StatEntry(dir.get(), file.Name.c_str(), st) || !IsDeletable(st) ||
            ::unlinkat(::dirfd(dir.get()), file.Name.c_str(), 0) != 0) {
            ++Result.FailedCount;
            continue;
        }
        file.Size = st.st_size;
        NoteDeleted(Result, file, oldestDate, newestDate);
        deleted.push_back(file.Name);
    }
    // The record of a recording goes with it, also when a stop cut the run short.
    size_t removed = 0;
    if (!deleted.empty() && !ZORRemoveLoudnessLines(prefix + ZOR_LOUDNESS_CSV_NAME, deleted, removed))
        Result.LoudnessError = errno;
    return true;
}

TLocalDateTime LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    const year_month_day date{year(tm.tm_year + 1900), month(unsigned(tm.tm_mon + 1)),
                              day(unsigned(tm.tm_mday))};
    // A leap second reads as the last second of its minute.
    return local_days(date) + hours(tm.tm_hour) + minutes(tm.tm_min) +
           seconds(tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

namespace {

// "1 dia", "30 dias".
std::string RetentionDaysText(int32_t Days)
{
    return StrFormat(Days == 1 ? "%d dia" : "%d dias", Days);
}

} // namespace

std::string FormatRetentionLine(int32_t SlotNo, int32_t RetentionDays,
                                const TRetentionResult& Result)
{
    const std::string days = RetentionDaysText(RetentionDays);
    // A run that only failed names no files and frees nothing.
    if (Result.DeletedCount == 0)
        return StrFormat("REC %d: retenção de %s - nenhum arquivo apagado; %d arquivo(s) não puderam ser apagados.",
                         SlotNo, days.c_str(), Result.FailedCount);
    std::string line =
        StrFormat("REC %d: retenção de %s - %d arquivo(s) apagado(s) (%s MB liberados), de %s a %s.", SlotNo,
                  days.c_str(), Result.DeletedCount,
                  ZORFormatOneDecimal(double(Result.FreedBytes) / 1048576.0).c_str(),
                  Result.OldestDeleted.c_str(), Result.NewestDeleted.c_str());
    if (Result.FailedCount > 0)
        line += StrFormat(" %d arquivo(s) não puderam ser apagados.", Result.FailedCount);
    if (Result.LoudnessError != 0)
        line += StrFormat(" O registro de loudness (%s) manteve as linhas desses arquivos (erro %d).",
                          ZOR_LOUDNESS_CSV_NAME, Result.LoudnessError);
    return line;
}

std::string FormatRetentionKeptLine(int32_t SlotNo, int32_t RetentionDays, int32_t Kept)
{
    return StrFormat("REC %d: retenção de %s - %d gravação(ões) vencida(s) mantida(s) porque ainda aguardam "
                     "a cópia para o arquivo (Replicar).",
                     SlotNo, RetentionDaysText(RetentionDays).c_str(), Kept);
}

std::string FormatRetentionErrorLine(int32_t SlotNo, std::string_view ErrorText)
{
    return StrFormat("REC %d: erro na limpeza por retenção - %.*s", SlotNo, int(ErrorText.size()),
                     ErrorText.data());
}
