// ZOR_History: appends time-stamped UTF-8 lines to the program's history file. Every
// record is written with one call and is on the disk before ZORHist_Log returns; the whole
// of each call runs under one lock, so lines from different threads never interleave.
#include <ctime>
#include <mutex>
#include <string>

#include "uHistoryFile.h"
#include "uHistoryTimeStamp.h"
#include "uZORModule.h"
#include "uZORStrings.h"

namespace {

struct THistoryState {
    std::mutex Lock;
    bool Initialized = false;
    TZORUniqueFd File;
    std::string Path; // trimmed, UTF-8
    THistorySeparators Separators;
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

std::string CurrentTimeStamp(const THistorySeparators& Separators)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return FormatTimeStamp(local, Separators);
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
            CloseHistoryFile(GState->File);
            GState->Initialized = false;
        }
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
        // Nothing stops another program from deleting or renaming the file while it is
        // open here; records written to an unlinked file would be lost, so start a new one.
        if (S.File.Valid() && !PathStillNamesFile(S.Path, S.File))
            CloseHistoryFile(S.File);
        if (!S.File.Valid()) {
            const std::string failure = OpenHistoryFile(S.Path, S.File);
            if (!failure.empty())
                return GLastError->Fail(ERR_IO, failure);
        }

        std::string record = "[";
        record += CurrentTimeStamp(S.Separators);
        record += "] ";
        record += Utf16ToUtf8(TrimBlanks(std::u16string_view(MessageText)));
        record += "\r\n";
        const std::string failure = AppendRecord(S.File, record);
        if (!failure.empty())
            return GLastError->Fail(ERR_IO, failure); // the file stays open
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORHist_Shutdown()
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        {
            std::lock_guard<std::mutex> lock(GState->Lock);
            CloseHistoryFile(GState->File);
            GState->Initialized = false;
        }
        GLastError->Clear();
        return ERR_OK;
    });
}
