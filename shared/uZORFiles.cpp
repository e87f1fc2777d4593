// POSIX implementation of the careful file operations.
#include "uZORFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "uZORUniqueFd.h"

bool ZORWriteAll(int Fd, const void* Data, size_t Len)
{
    const char* p = static_cast<const char*>(Data);
    while (Len > 0) {
        const ssize_t n = ::write(Fd, p, Len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        Len -= static_cast<size_t>(n);
    }
    return true;
}

bool ZORReplaceWithCopy(const std::string& Source, const std::string& Target, mode_t Mode)
{
    TZORUniqueFd in(::open(Source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid())
        return false;
    const size_t slash = Target.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : Target.substr(0, slash + 1)) +
                       ".zorupd-XXXXXX";
    TZORUniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (!out.Valid())
        return false;
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!ZORWriteAll(out.Get(), buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ok = ok && ::fchmod(out.Get(), Mode) == 0 && ::fsync(out.Get()) == 0;
    ok = out.Close() == 0 && ok;
    ok = ok && ::rename(temp.c_str(), Target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}
