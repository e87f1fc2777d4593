// The extraction command line; see uExtractCommand.h.
#include "uExtractCommand.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "uClipExtractor.h"
#include "uCommandLine.h"
#include "uConfigManager.h"
#include "uZORFiles.h"
#include "uZORStrings.h"

namespace {

// Runs a clip extraction from the command line: the arguments become a request, a worker thread
// extracts the clip, and the calling thread prints progress until the worker is done. Parsing ends
// at the first fault, before the settings are read or a thread is started. With --rec the folder
// and bit rate come from the settings file; with --pasta the folder is taken as given. A stop
// signal only sets a flag that the extraction was handed, so an interrupted run still passes
// through the join and the summary.
constexpr char kUsage[] = "Uso: ZORVigil --extrair (--rec N | --pasta PASTA) --de \"AAAA-MM-DD HH:MM:SS\" "
                          "--ate \"AAAA-MM-DD HH:MM:SS\" --saida ARQUIVO.mp3";

// Set by SIGINT and SIGTERM: the run stops and leaves no half file.
std::atomic<bool> GStop{false};

// Storing to an atomic flag is all that is done here, since very little may be called from inside
// a signal handler.
void OnStopSignal(int)
{
    GStop.store(true);
}

void InstallStopSignals()
{
    struct sigaction sa{};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets interrupted system calls that support it resume, so the stop is noticed
    // through the flag and not as a failed read or write.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

// The recorder's folder and bit rate from configuracao.ini, which is only read.
bool RecorderFromConfig(const TZORAppPaths& Paths, int Recorder, std::string& Folder, int& Kbps, std::string& Error)
{
    if (!ZORIsRegularFile(Paths.IniPath)) {
        Error = "Arquivo de configuração não encontrado: " + Paths.IniPath + " (use --pasta para indicar a pasta).";
        return false;
    }
    TZORAppConfig config;
    std::string problems;
    // A failed load does not end the lookup: the slot is used as config then holds it, and the
    // problems are reported only when no folder came out.
    const bool loaded = LoadAppConfig(Paths.IniPath, Paths.AppDir, config, problems);
    // Recorder must be 1 to 3, which the parser has checked; REC 1 is Slots[0].
    const TRecorderSlotCfg& slot = config.Slots[size_t(Recorder - 1)];
    Folder = NormalizeFolder(slot.OutputFolder);
    // An invalid bit rate is passed on as 0 and is not an error here.
    Kbps = IsValidBitrate(slot.BitrateKbps) ? slot.BitrateKbps : 0;
    if (Folder.empty()) {
        Error = StrFormat("REC %d não tem pasta de gravação em %s.", Recorder, Paths.IniPath.c_str());
        if (!loaded)
            Error += " " + problems;
        return false;
    }
    return true;
}

std::string Percent(const TClipProgress& Progress)
{
    const int64_t total = Progress.Total.load(), done = Progress.Done.load();
    // Multiplying before dividing keeps the integer division from giving 0: 50 of 200 is 5000 /
    // 200 = 25%. A total still at 0 prints 0%.
    return StrFormat("%d%%", total > 0 ? int(done * 100 / total) : 0);
}

} // namespace

bool ParseExtractArguments(const std::vector<std::string>& Args, TExtractArguments& Out, std::string& Error)
{
    Out = TExtractArguments{};
    std::string rec, de, ate;
    bool haveRec = false, havePasta = false, haveDe = false, haveAte = false, haveSaida = false;
    // The table ties each option to its target and its seen flag. --pasta and --saida write
    // straight into Out, so Out may be partly filled when false is returned.
    struct TOption {
        const char* Name;
        std::string* Value;
        bool* Seen;
    } options[] = {{"--rec", &rec, &haveRec},
                   {"--pasta", &Out.Folder, &havePasta},
                   {"--de", &de, &haveDe},
                   {"--ate", &ate, &haveAte},
                   {"--saida", &Out.Output, &haveSaida}};
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (SameTextAscii(arg, kExtractFlag))
            continue;
        TOption* option = nullptr;
        std::string value;
        bool inline_ = false;
        for (TOption& o : options) {
            // Both "--rec 2" and "--rec=2" are taken. In the second form the value is everything
            // after the first '=', so it may be empty or hold more '=' signs.
            const std::string name = o.Name;
            if (SameTextAscii(arg, name)) {
                option = &o;
            } else if (arg.size() > name.size() && arg[name.size()] == '=' && SameTextAscii(arg.substr(0, name.size()), name)) {
                option = &o;
                value = arg.substr(name.size() + 1);
                inline_ = true;
            }
        }
        if (!option) {
            Error = "Argumento desconhecido: " + arg;
            return false;
        }
        if (*option->Seen) {
            Error = StrFormat("%s foi dado mais de uma vez.", option->Name);
            return false;
        }
        if (!inline_) {
            if (i + 1 >= Args.size()) {
                Error = StrFormat("%s precisa de um valor.", option->Name);
                return false;
            }
            // The next argument is the value even when it looks like an option: "--pasta --de"
            // gives the folder "--de".
            value = Args[++i];
        }
        *option->Value = value;
        *option->Seen = true;
    }
    // Equal flags mean that both were given or neither was.
    if (haveRec == havePasta) {
        Error = "Indique o gravador com --rec N ou uma pasta com --pasta PASTA (um dos dois).";
        return false;
    }
    if (haveRec) {
        if (rec.size() != 1 || rec[0] < '1' || rec[0] > '3') {
            Error = "--rec deve ser 1, 2 ou 3: " + rec;
            return false;
        }
        Out.Recorder = rec[0] - '0';
    } else if (TrimBlanks(std::string_view(Out.Folder)).empty()) {
        Error = "--pasta não pode ser vazia.";
        return false;
    }
    if (!haveDe || !haveAte || !haveSaida) {
        Error = StrFormat("Falta %s.", !haveDe ? "--de" : (!haveAte ? "--ate" : "--saida"));
        return false;
    }
    const auto from = ParseClipTime(de), to = ParseClipTime(ate);
    if (!from || !to) {
        Error = StrFormat("Data e hora inválida em %s: \"%s\" (use AAAA-MM-DD HH:MM:SS).", !from ? "--de" : "--ate",
                          (!from ? de : ate).c_str());
        return false;
    }
    // Equal times are refused too, so a request that passes spans more than zero time.
    if (*to <= *from) {
        Error = StrFormat("--ate (%s) deve ser depois de --de (%s).", ate.c_str(), de.c_str());
        return false;
    }
    if (TrimBlanks(std::string_view(Out.Output)).empty()) {
        Error = "--saida não pode ser vazia.";
        return false;
    }
    Out.From = *from;
    Out.To = *to;
    return true;
}

int RunExtractCommand(int argc, char** argv, const TZORAppPaths& Paths)
{
    TExtractArguments args;
    std::string error;
    if (!ParseExtractArguments(std::vector<std::string>(argv + 1, argv + argc), args, error)) {
        std::fprintf(stderr, "ZOR Ravelo: %s\n%s\n", error.c_str(), kUsage);
        return kExtractExitBadArguments;
    }
    TClipRequest request;
    request.From = args.From;
    request.To = args.To;
    request.OutputPath = args.Output;
    request.LibraryFolder = Paths.BassLibDir;
    request.Folder = args.Folder;
    if (args.Recorder > 0 && !RecorderFromConfig(Paths, args.Recorder, request.Folder, request.BitrateKbps, error)) {
        std::fprintf(stderr, "ZOR Ravelo: %s\n", error.c_str());
        return kExtractExitFailed;
    }

    InstallStopSignals();
    TClipProgress progress;
    TClipResult result;
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    std::thread worker([&] {
        TClipResult r = ExtractClip(request, &progress, &GStop);
        std::lock_guard<std::mutex> guard(lock);
        result = std::move(r);
        finished = true;
        changed.notify_all();
    });
    // Progress once a second, so a short clip prints none.
    {
        std::unique_lock<std::mutex> guard(lock);
        // wait_for returns the predicate's value, so the loop prints after each second without a
        // result. Because the predicate is tested before waiting, a worker that finished earlier
        // is not missed.
        while (!changed.wait_for(guard, std::chrono::seconds(1), [&] { return finished; }))
            std::fprintf(stderr, "Extraindo... %s\n", Percent(progress).c_str());
    }
    // Once the worker is joined nothing else writes to result, so it is read below without the
    // lock.
    worker.join();
    const std::vector<std::string> lines = FormatClipSummary(request, result);
    std::FILE* out = result.Outcome == TClipOutcome::Done ? stdout : stderr;
    for (const std::string& line : lines)
        std::fprintf(out, "%s%s\n", out == stderr ? "ZOR Ravelo: " : "", line.c_str());
    return result.Outcome == TClipOutcome::Done ? kExtractExitOk : kExtractExitFailed;
}
