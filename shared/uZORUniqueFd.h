// Owner of one POSIX file descriptor: closed on every path, or explicitly when the caller
// needs to see close()'s result.
#pragma once

#include <unistd.h>

class TZORUniqueFd {
public:
    TZORUniqueFd() = default;
    explicit TZORUniqueFd(int Fd) noexcept : FFd(Fd) {}
    TZORUniqueFd(TZORUniqueFd&& Other) noexcept : FFd(Other.Release()) {}
    TZORUniqueFd& operator=(TZORUniqueFd&& Other) noexcept
    {
        if (this != &Other)
            Reset(Other.Release());
        return *this;
    }
    TZORUniqueFd(const TZORUniqueFd&) = delete;
    TZORUniqueFd& operator=(const TZORUniqueFd&) = delete;
    ~TZORUniqueFd() { Close(); }

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    // Gives the descriptor up without closing it.
    int Release() noexcept
    {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }
    // Closes the current descriptor (if any) and takes Fd.
    void Reset(int Fd = -1) noexcept
    {
        Close();
        FFd = Fd;
    }
    // Closes now: 0, or -1 with errno from close(); 0 when nothing was open.
    int Close() noexcept
    {
        const int rc = FFd >= 0 ? ::close(FFd) : 0;
        FFd = -1;
        return rc;
    }

private:
    int FFd = -1;
};
