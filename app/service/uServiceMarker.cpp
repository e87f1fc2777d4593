// The service marker; see uServiceMarker.h.
#include "uServiceMarker.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

#include "uZORInstanceNames.h"
#include "uZORStrings.h"

namespace {

// Named like a lock so it lands beside the single-instance lock, with the same naming rule.
constexpr char16_t kMarkerName[] = u"ZORVigil_Servico";

bool MarkerPath(std::string& Path, std::string& ErrorText)
{
    int error = 0;
    if (ZORInstanceLockPath(kMarkerName, Path, error))
        return true;
    ErrorText = StrFormat("pasta de execução do usuário inutilizável (%s)", std::strerror(error));
    return false;
}

bool TryLock(int Fd, int Mode)
{
    int rc;
    do {
        rc = ::flock(Fd, Mode | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

TZORServiceMarker::TResult TZORServiceMarker::Hold(std::string& ErrorText)
{
    std::string path;
    if (!MarkerPath(path, ErrorText))
        return TResult::Failed;
    TZORUniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) {
        ErrorText = StrFormat("não foi possível abrir %s (%s)", path.c_str(), std::strerror(errno));
        return TResult::Failed;
    }
    // The file is never removed: unlinking it would let two services lock two files.
    if (!TryLock(fd.Get(), LOCK_EX)) {
        if (errno == EWOULDBLOCK)
            return TResult::HeldElsewhere;
        ErrorText = StrFormat("não foi possível travar %s (%s)", path.c_str(), std::strerror(errno));
        return TResult::Failed;
    }
    FFd = std::move(fd);
    return TResult::Held;
}

bool ZORServiceRunning()
{
    std::string path, error;
    if (!MarkerPath(path, error))
        return false;
    TZORUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.Valid())
        return false; // never a service in this session
    // A shared try fails only while a service holds its exclusive lock; taken, it goes with fd.
    return !TryLock(fd.Get(), LOCK_SH) && errno == EWOULDBLOCK;
}
