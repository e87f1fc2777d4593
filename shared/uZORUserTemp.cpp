// Private per-user temporary folder (POSIX).
#include "uZORUserTemp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsAbsolute(const char* Path) { return Path && Path[0] == '/'; }

} // namespace

bool ZOREnsurePrivateFolder(const std::string& Path, std::string& Error)
{
    struct stat st {};
    if (lstat(Path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            Error = Path + ": " + std::strerror(errno);
            return false;
        }
        if (mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) {
            Error = Path + ": " + std::strerror(errno);
            return false;
        }
        // Look again: another process may have won the race with something else.
        if (lstat(Path.c_str(), &st) != 0) {
            Error = Path + ": " + std::strerror(errno);
            return false;
        }
    }
    if (S_ISLNK(st.st_mode)) {
        Error = Path + ": é um link simbólico";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        Error = Path + ": não é uma pasta";
        return false;
    }
    if (st.st_uid != geteuid()) {
        Error = Path + ": pertence a outro usuário";
        return false;
    }
    return true;
}

bool ZORUserTempFolder(std::string& Folder, std::string& Error)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsAbsolute(runtime)) {
        Folder = runtime;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = IsAbsolute(tmp) ? tmp : "/tmp";
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        Folder = (base == "/" ? "" : base) + "/ZORVigil-" + std::to_string(geteuid());
    }
    while (Folder.size() > 1 && Folder.back() == '/')
        Folder.pop_back();
    return ZOREnsurePrivateFolder(Folder, Error);
}

bool ZORUserTempSubfolder(const std::string& Name, std::string& Folder, std::string& Error)
{
    std::string base;
    if (!ZORUserTempFolder(base, Error))
        return false;
    Folder = base + "/" + Name;
    return ZOREnsurePrivateFolder(Folder, Error);
}
