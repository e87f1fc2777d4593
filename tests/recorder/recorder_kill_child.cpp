// Child process for the kill test: records 70 s into one-minute segments through the module
// (one closed file, one open with 10 s), says "ready" on stdout and waits to be killed.
#include <cstdio>
#include <unistd.h>

#include "RecorderHarness.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    TRecorderModule mod;
    TEventLog log;
    std::string error;
    if (!mod.Load(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    mod.SetEventCallback(&TEventLog::Callback, &log);
    if (mod.Initialize(LibraryFolder().c_str()) != 0 || mod.Configure(0, true, 1, 128, argv[1]) != 0 ||
        mod.StartAll(44100, 2, 16) != 0) {
        std::fprintf(stderr, "start: %s\n", mod.LastErrorText().c_str());
        return 1;
    }
    TPacedPush push;
    push.Module = &mod;
    push.Log = &log;
    if (!push.Push(0, 70 * 44100, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!PollUntil([&] { return log.Count(0, 1) == 2 && mod.Status(0).ElapsedSeconds == 10; })) {
        std::fprintf(stderr, "writer did not catch up\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
