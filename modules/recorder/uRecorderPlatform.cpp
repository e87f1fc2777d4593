// POSIX implementation of the recorder's file, clock and locale services.
#include "uRecorderPlatform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

std::string WithTrailingDelimiter(const std::string& Folder)
{
    if (Folder.empty() || Folder.back() == '/')
        return Folder;
    return Folder + '/';
}

static bool IsDirectory(const std::string& Path)
{
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& Folder)
{
    if (Folder.empty())
        return false;
    std::string path = Folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (IsDirectory(path))
        return true;
    // Parents first, each created when missing; a concurrent creator is not an error.
    for (size_t pos = path.find('/', 1); ; pos = path.find('/', pos + 1)) {
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (pos == std::string::npos)
            break;
    }
    return IsDirectory(path);
}

bool FileExists(const std::string& Path)
{
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& Path) { return ::unlink(Path.c_str()) == 0; }

TZORUniqueFd CreateNewFile(const std::string& Path, int& Err)
{
    Err = 0;
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        Err = errno;
    return TZORUniqueFd(fd);
}

size_t WriteAt(int Fd, const void* Data, size_t Len, int64_t Offset, int& Err)
{
    Err = 0;
    const auto* p = static_cast<const char*>(Data);
    size_t done = 0;
    while (done < Len) {
        const ssize_t n = ::pwrite(Fd, p + done, Len - done, static_cast<off_t>(Offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Err = errno;
            break;
        }
        if (n == 0) {
            // No progress without an error: not a state to retry forever in.
            Err = EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

bool FlushData(int Fd) { return ::fdatasync(Fd) == 0; }

bool SyncFileAndFolder(int Fd, const std::string& Folder)
{
    bool ok = ::fsync(Fd) == 0;
    const int dir = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    ok = ::fsync(dir) == 0 && ok;
    ::close(dir);
    return ok;
}

bool ProbeWritable(const std::string& Folder, int& Err)
{
    Err = 0;
    char name[64];
    std::snprintf(name, sizeof name, ".zor_write_test_%ld.tmp", static_cast<long>(::syscall(SYS_gettid)));
    const std::string probe = WithTrailingDelimiter(Folder) + name;
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Err = errno;
        return false;
    }
    ::unlink(probe.c_str());
    ::close(fd);
    return true;
}

uint64_t MonotonicMs()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

std::string LocalTimeStamp()
{
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    ::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

std::string EnvironmentDecimalSeparator()
{
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(var);
        if (value != nullptr && *value != 0) {
            name = value;
            break;
        }
    }
    if (name == nullptr)
        return ".";
    const locale_t loc = ::newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0))
        return ".";
    const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
    std::string sep = (radix != nullptr && *radix != 0) ? radix : ".";
    ::freelocale(loc);
    return sep;
}
