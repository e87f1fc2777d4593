// POSIX implementation of the recorder's file and clock services.
#include "uRecorderPlatform.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "uZORFiles.h"

// Wraps the POSIX calls behind segment files: path building, exclusive creation, free space,
// flushing to disk, and time. Failures come back as false or as an errno value, not as exceptions.
// The two sync functions share one atomic override that makes them fail on demand.
std::string WithTrailingDelimiter(const std::string& Folder)
{
    if (Folder.empty() || Folder.back() == '/')
        return Folder;
    return Folder + '/';
}

bool NameIsTaken(const std::string& Path)
{
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& Path) { return ::unlink(Path.c_str()) == 0; }

TZORUniqueFd CreateNewFile(const std::string& Path, int& Err)
{
    Err = 0;
    const int fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        Err = errno;
    else
        ::flock(fd, LOCK_EX | LOCK_NB);  // new file: nobody else can hold it yet
    return TZORUniqueFd(fd);
}

bool FileWasUnlinked(int Fd)
{
    struct stat st {};
    // A failed fstat counts as "not unlinked", so true is a definite answer.
    return ::fstat(Fd, &st) == 0 && st.st_nlink == 0;
}

bool FolderFreeBytes(const std::string& Folder, uint64_t& Bytes)
{
    struct statvfs st {};
    if (::statvfs(Folder.empty() ? "." : Folder.c_str(), &st) != 0)
        return false;
    // Widened before multiplying to avoid 32-bit overflow: 1000 free blocks of 4096 bytes give
    // 4096000.
    Bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
}

namespace {

// Zero means real syncing; atomic because one thread may set it while others flush.
std::atomic<int> SyncFailure{0};

}  // namespace

void SetSyncFailureForTesting(int Err) { SyncFailure.store(Err); }

int FlushData(int Fd)
{
    if (const int err = SyncFailure.load())
        return err;
    return ::fdatasync(Fd) == 0 ? 0 : errno;
}

int SyncFileAndFolder(int Fd, const std::string& Folder)
{
    if (const int err = SyncFailure.load())
        return err;
    // A failed file sync does not skip the folder sync, but its error is the one returned.
    int err = ::fsync(Fd) == 0 ? 0 : errno;
    const int dir = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return err;  // the folder was removed while recording: nothing of it to sync
    if (::fsync(dir) != 0 && err == 0)
        err = errno;
    ::close(dir);
    return err;
}

bool ProbeWritable(const std::string& Folder, int& Err)
{
    const std::string name = ".zor_write_test_" + std::to_string(::syscall(SYS_gettid)) + ".tmp";
    return ZORProbeFolderWritable(Folder, name, Err);
}

uint64_t MonotonicMs()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, rounded down: 5 s and 250999999 ns give 5250.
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
