// Child process for the kill tests and the kill-loop bench; records through the module into
// one-minute segments of FOLDER:
//   recorder_kill_child FOLDER       70 s (one closed file, one open with 10 s), says "ready"
//                                    on stdout and waits to be killed
//   recorder_kill_child FOLDER loop  records without end, as fast as the writer takes it,
//                                    and says "boundary" on stdout at every new segment
//   recorder_kill_child FOLDER stop  records 1 s and stops cleanly (exit 0)
#include <cstdio>
#include <unistd.h>

#include "RecorderHarness.h"

namespace {

// Events go to the log; each segment after the first is announced at once, from the
// writer's thread, so that a kill can land right after the boundary.
void LoopCallback(int32_t Slot, int32_t Code, int32_t Error, const char16_t* Detail, void* User)
{
    auto* log = static_cast<TEventLog*>(User);
    TEventLog::Callback(Slot, Code, Error, Detail, User);
    if (Code == ZOR_REC_EVENT_FILE_CREATED && log->Count(Slot, ZOR_REC_EVENT_FILE_CREATED) > 1) {
        static const char line[] = "boundary\n";
        if (write(STDOUT_FILENO, line, sizeof line - 1) < 0)
            _exit(1);  // nobody listens any more
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argc > 2 ? argv[2] : "";
    TRecorderModule mod;
    TEventLog log;
    std::string error;
    if (!mod.Load(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    mod.RecSetEventCallback(mode == "loop" ? &LoopCallback : &TEventLog::Callback, &log);
    if (mod.RecInitialize(LibraryFolder().c_str()) != 0 || mod.Configure(0, true, 1, 128, argv[1]) != 0 ||
        mod.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE) != 0) {
        std::fprintf(stderr, "start: %s\n", mod.LastErrorText().c_str());
        return 1;
    }
    TPacedPush push;
    push.Module = &mod;
    push.Log = &log;
    if (mode == "loop") {
        for (int64_t first = 0;; first += 10 * 44100)
            if (!push.Push(first, 10 * 44100, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
    }
    if (mode == "stop") {
        if (!push.Push(0, 44100, error) || !PollUntil([&] { return mod.Status(0).ElapsedSeconds == 1; })) {
            std::fprintf(stderr, "stop: %s\n", error.empty() ? "writer did not catch up" : error.c_str());
            return 1;
        }
        mod.RecStopAll(ZOR_STOP_REASON_USER);
        mod.RecShutdown();
        return log.Count(0, ZOR_REC_EVENT_FATAL) == 0 ? 0 : 1;
    }
    if (!push.Push(0, 70 * 44100, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!PollUntil([&] {
            return log.Count(0, ZOR_REC_EVENT_FILE_CREATED) == 2 && mod.Status(0).ElapsedSeconds == 10;
        })) {
        std::fprintf(stderr, "writer did not catch up\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
