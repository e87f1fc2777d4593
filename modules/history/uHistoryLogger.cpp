// ZOR_History: appends time-stamped UTF-8 lines to the program's history file. Every
// record is written with one call and is on the disk before ZORHist_Log returns; the whole
// of each call runs under one lock, so lines from different threads never interleave.
// A record the file does not take (full disk, folder gone, ...) is kept, with its own time
// stamp, in a bounded backlog and written before the next one as soon as the file takes
// records again; the call still fails, so the caller can say that the file is not written.
#include <ctime>
#include <deque>
#include <mutex>
#include <string>

#include "uHistoryFile.h"
#include "uHistoryTimeStamp.h"
#include "uZORModule.h"
#include "uZORStrings.h"

namespace {

// What a file that takes nothing for a while may cost in memory: some thousands of lines.
constexpr size_t kMaxBacklogBytes = 1024 * 1024;

struct THistoryState {
    std::mutex Lock;
    bool Initialized = false;
    TZORUniqueFd File;
    std::string Path; // trimmed, UTF-8
    THistorySeparators Separators;
    std::deque<std::string> Backlog; // whole records not written yet, oldest first
    size_t BacklogBytes = 0;
    uint64_t Dropped = 0; // records the full backlog let go
};

TZORLastErrorHolder* GLastError = nullptr;
THistoryState* GState = nullptr;

void LoadState() { GState = new THistoryState(); }

void UnloadState()
{
    ZORHist_Shutdown();
    delete GState;
    GState = nullptr;
}

ZOR_DEFINE_MODULE_LIFETIME(GLastError, LoadState, UnloadState)

// A message of several lines (the configuration's problems, joined by CR LF) becomes one
// stamped line each, so every line of the file reads "[time stamp] text"; blank lines go.
// One record all the same: the lines are written together.
std::string StampedLines(const std::string& Stamp, const std::string& Message)
{
    std::string record;
    size_t start = 0;
    while (start <= Message.size()) {
        size_t end = Message.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = Message.size();
        const std::string line = TrimBlanks(std::string_view(Message).substr(start, end - start));
        if (!line.empty() || (record.empty() && end == Message.size()))
            record += "[" + Stamp + "] " + line + "\r\n";
        start = end + 1;
    }
    return record;
}

std::string CurrentTimeStamp(const THistorySeparators& Separators)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return FormatTimeStamp(local, Separators);
}

std::string Record(const THistorySeparators& Separators, const std::string& Message)
{
    return StampedLines(CurrentTimeStamp(Separators), Message);
}

// Keeps Text for later; past the bound the oldest records go, and are counted.
void Keep(THistoryState& S, std::string Text)
{
    S.BacklogBytes += Text.size();
    S.Backlog.push_back(std::move(Text));
    while (S.BacklogBytes > kMaxBacklogBytes && S.Backlog.size() > 1) {
        S.BacklogBytes -= S.Backlog.front().size();
        S.Backlog.pop_front();
        ++S.Dropped;
    }
}

// Opens the file when needed and writes the backlog in order; empty when all of it is in
// the file, else the failure's text (what is left stays).
std::string WriteBacklog(THistoryState& S)
{
    // Nothing stops another program from deleting or renaming the file while it is open
    // here; records written to an unlinked file would be lost, so start a new one.
    if (S.File.Valid() && !PathStillNamesFile(S.Path, S.File))
        CloseHistoryFile(S.File);
    if (!S.File.Valid()) {
        const std::string failure = OpenHistoryFile(S.Path, S.File);
        if (!failure.empty())
            return failure;
    }
    // The lines let go were the oldest: the note stands where they would have been.
    if (S.Dropped > 0) {
        const std::string note =
            Record(S.Separators,
                   StrFormat("%llu linhas do histórico se perderam enquanto o arquivo não podia ser gravado.",
                             static_cast<unsigned long long>(S.Dropped)));
        if (const std::string failure = AppendRecord(S.File, note); !failure.empty())
            return failure;
        S.Dropped = 0;
    }
    while (!S.Backlog.empty()) {
        if (const std::string failure = AppendRecord(S.File, S.Backlog.front()); !failure.empty())
            return failure; // the file stays open
        S.BacklogBytes -= S.Backlog.front().size();
        S.Backlog.pop_front();
    }
    return {};
}

} // namespace

ZOR_DEFINE_MODULE_IDENTITY(ZORHist, MODULE_ID_HISTORY, GLastError)

ZOR_EXPORT int32_t ZORHist_Initialize(const char16_t* HistoryFilePath)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (!HistoryFilePath || HistoryFilePath[0] == 0)
            return GLastError->Fail(ERR_INVALID_PARAM, u"Caminho do histórico inválido.");
        // A path of blanks passes the check above and fails to open below.
        const std::string path = Utf16ToUtf8(TrimBlanks(std::u16string_view(HistoryFilePath)));

        std::lock_guard<std::mutex> lock(GState->Lock);
        if (GState->Initialized) {
            WriteBacklog(*GState);
            CloseHistoryFile(GState->File);
            GState->Initialized = false;
        }
        GState->Backlog.clear();
        GState->BacklogBytes = 0;
        GState->Dropped = 0;
        // The regional settings and the time zone as the environment has them now.
        tzset();
        GState->Separators = SeparatorsFromEnvironment();
        const std::string failure = OpenHistoryFile(path, GState->File);
        if (!failure.empty())
            return GLastError->Fail(ERR_IO, failure);
        GState->Path = path;
        GState->Initialized = true;
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORHist_Log(const char16_t* MessageText)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (!MessageText)
            return GLastError->Fail(ERR_INVALID_PARAM, u"Mensagem de histórico nula.");

        std::lock_guard<std::mutex> lock(GState->Lock);
        THistoryState& S = *GState;
        if (!S.Initialized)
            return GLastError->Fail(ERR_NOT_INITIALIZED, u"Módulo de histórico não inicializado.");
        // Queued behind what waits, so that the file keeps the order of the calls.
        Keep(S, Record(S.Separators, Utf16ToUtf8(TrimBlanks(std::u16string_view(MessageText)))));
        const std::string failure = WriteBacklog(S);
        if (!failure.empty())
            return GLastError->Fail(ERR_IO, failure);
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORHist_Shutdown()
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        {
            std::lock_guard<std::mutex> lock(GState->Lock);
            if (GState->Initialized)
                WriteBacklog(*GState); // a last chance for what waits
            CloseHistoryFile(GState->File);
            GState->Initialized = false;
            GState->Backlog.clear();
            GState->BacklogBytes = 0;
            GState->Dropped = 0;
        }
        GLastError->Clear();
        return ERR_OK;
    });
}
