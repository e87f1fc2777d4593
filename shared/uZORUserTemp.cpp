// Private per-user temporary folder (POSIX).
#include "uZORUserTemp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "uZORFiles.h"

namespace {

bool IsAbsolute(const char* Path) { return Path && Path[0] == '/'; }

// 0 when Path (made with mode 0700 if missing) is a real directory owned by us; otherwise
// the errno-style reason. OnlyOurs also refuses a folder that others may enter.
int CheckPrivateFolder(const std::string& Path, bool OnlyOurs)
{
    struct stat st {};
    if (lstat(Path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return errno;
        if (mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        // Look again: another process may have won the race with something else.
        if (lstat(Path.c_str(), &st) != 0)
            return errno;
    }
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    if (st.st_uid != geteuid() || (OnlyOurs && (st.st_mode & 077) != 0))
        return EPERM;
    return 0;
}

bool ReasonText(const std::string& Path, int ErrorNumber, std::string& Error)
{
    switch (ErrorNumber) {
    case 0: return true;
    case ELOOP: Error = Path + ": é um link simbólico"; break;
    case ENOTDIR: Error = Path + ": não é uma pasta"; break;
    case EPERM: Error = Path + ": pertence a outro usuário ou está aberta a outros"; break;
    default: Error = Path + ": " + std::strerror(ErrorNumber); break;
    }
    return false;
}

} // namespace

bool ZOREnsurePrivateFolder(const std::string& Path, std::string& Error)
{
    return ReasonText(Path, CheckPrivateFolder(Path, false), Error);
}

bool ZORUserTempFolder(std::string& Folder, int& ErrorNumber)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool fromRuntime = IsAbsolute(runtime);
    if (fromRuntime) {
        Folder = runtime;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = ZORWithoutTrailingSlashes(IsAbsolute(tmp) ? tmp : "/tmp");
        Folder = (base == "/" ? "" : base) + "/ZORVigil-" + std::to_string(geteuid());
    }
    Folder = ZORWithoutTrailingSlashes(std::move(Folder));
    // The runtime folder is the session's own; the one made in the shared temp folder must
    // also be closed to others.
    ErrorNumber = CheckPrivateFolder(Folder, !fromRuntime);
    return ErrorNumber == 0;
}

bool ZORUserTempFolder(std::string& Folder, std::string& Error)
{
    int number = 0;
    if (ZORUserTempFolder(Folder, number))
        return true;
    return ReasonText(Folder, number, Error);
}

bool ZORUserTempSubfolder(const std::string& Name, std::string& Folder, std::string& Error)
{
    std::string base;
    if (!ZORUserTempFolder(base, Error))
        return false;
    Folder = base + "/" + Name;
    return ZOREnsurePrivateFolder(Folder, Error);
}
