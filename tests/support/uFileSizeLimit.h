// A lowered file size limit for tests of write failures: every write past the limit fails
// with EFBIG, byte-exact, as a full disk fails it, and needs no special file system.
#pragma once

#include <csignal>
#include <cstdint>
#include <sys/resource.h>

// Lowers the process's file size limit to Bytes while it lives; SIGXFSZ is ignored
// meanwhile. Restored at destruction.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(int64_t Bytes)
    {
        FOldSignal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        struct rlimit lower = FOld;
        lower.rlim_cur = rlim_t(Bytes);
        FSet = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldSignal);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    bool Set() const { return FSet; }

private:
    struct rlimit FOld {};
    void (*FOldSignal)(int) = SIG_DFL;
    bool FSet = false;
};
