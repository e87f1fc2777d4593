// Records per second through ZORHist_Log, each written with one call and flushed to the
// disk before the call returns, from one thread and from four. The file goes into the
// folder given as the first argument (default: the current folder), so the figure is that
// of the disk the program folder lives on.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "uZORModuleClient.h"
#include "uZORStrings.h"

namespace {

constexpr int kRecords = 4000;

decltype(&ZORHist_Log) GLog = nullptr;

double Run(int Threads)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([t, Threads] {
            for (int i = 0; i < kRecords / Threads; ++i) {
                const std::u16string text =
                    Utf8ToUtf16("Arquivo finalizado: REC " + std::to_string(t) + " registro " +
                                std::to_string(i) + " — gravação concluída.");
                GLog(text.c_str());
            }
        });
    for (std::thread& w : workers)
        w.join();
    return kRecords / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : ".";
    TZORModuleClient<TZORHistoryExports> lib;
    if (const std::string error = lib.Load(ZOR_BENCH_APPDIR); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    GLog = lib.HistLog;
    const std::string path = folder + "/bench-historico-" + std::to_string(getpid()) + ".txt";
    if (lib.HistInit(Utf8ToUtf16(path).c_str()) != 0) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    const double one = Run(1);
    const double four = Run(4);
    lib.HistShutdown();
    unlink(path.c_str());
    std::printf("history: %d records, one write + fdatasync each, file in %s\n", kRecords,
                folder.c_str());
    std::printf("  1 thread   %8.0f records/s  (%.3f ms each)\n", one, 1000.0 / one);
    std::printf("  4 threads  %8.0f records/s\n", four);
    return 0;
}
