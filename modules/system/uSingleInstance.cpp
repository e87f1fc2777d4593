// Lock file handling of the single-instance lock.
#include "uSingleInstance.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "uZORInstanceNames.h"

TSingleInstanceLock::TResult TSingleInstanceLock::Acquire(std::u16string_view Name, int& Error)
{
    std::string path;
    if (!ZORInstanceLockPath(Name, path, Error))
        return TResult::Failed;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        Error = errno;
        return TResult::Failed;
    }
    // The file itself is never removed: unlinking a lock file lets two processes lock two
    // different files of the same name.
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        Error = errno;
        ::close(fd);
        return Error == EWOULDBLOCK ? TResult::HeldElsewhere : TResult::Failed;
    }
    FFd = fd;
    return TResult::Acquired;
}

void TSingleInstanceLock::Release()
{
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}
