// POSIX implementation of the careful file operations.
#include "uZORFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "uZORUniqueFd.h"

namespace {

// Where a file's siblings go: the folder to open for its own flush, and the text a sibling's
// name is appended to ("" for a bare name, "/" for a file at the root).
struct TFolderOf {
    std::string Folder;
    std::string Prefix;
    std::string Name;
};

TFolderOf FolderOf(const std::string& Path)
{
    const size_t slash = Path.rfind('/');
    return {ZORFolderOf(Path), slash == std::string::npos ? std::string() : Path.substr(0, slash + 1),
            ZORFileNameOf(Path)};
}

std::string RandomTag()
{
    static std::atomic<uint64_t> counter{0};
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        struct timespec ts {};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        bits = (static_cast<uint64_t>(ts.tv_nsec) << 24) ^ static_cast<uint64_t>(ts.tv_sec);
    }
    bits ^= (static_cast<uint64_t>(::getpid()) << 40) + counter.fetch_add(1);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// A new file no one else can have opened: created exclusively under a random name, never
// through a link left in its place.
TZORUniqueFd CreateUniqueFile(const std::string& Stem, std::string& Path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        Path = Stem + RandomTag();
        const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return TZORUniqueFd(fd);
    }
    return TZORUniqueFd();
}

// The one replace sequence: Fill writes a temporary file beside Target (false with errno on
// failure), which gets Mode, goes to disk, is renamed over Target, and the folder entry
// follows it to disk. On failure the temporary file is removed and errno is the failing
// step's.
template <typename TFill>
bool ReplaceThroughTemporary(const std::string& Target, const std::string& TempName, mode_t Mode,
                             TFill&& Fill)
{
    const TFolderOf where = FolderOf(Target);
    // Opened first so that a folder that cannot be reached fails before anything is written.
    // A folder we may write but not list still takes the file; it only cannot be flushed.
    TZORUniqueFd folder(::open(where.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid() && errno != EACCES)
        return false;
    std::string temp;
    TZORUniqueFd out = CreateUniqueFile(where.Prefix + TempName, temp);
    if (!out.Valid())
        return false;
    bool ok = Fill(out.Get()) && ::fchmod(out.Get(), Mode) == 0 && ::fsync(out.Get()) == 0;
    ok = ok && out.Close() == 0;
    ok = ok && ::rename(temp.c_str(), Target.c_str()) == 0;
    if (!ok) {
        const int err = errno;
        ::unlink(temp.c_str());
        errno = err;
        return false;
    }
    // The rename is durable only once the folder is on disk. EINVAL: the file system keeps no
    // folder to flush.
    return !folder.Valid() || ::fsync(folder.Get()) == 0 || errno == EINVAL;
}

bool IsDirectory(const std::string& Path)
{
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string ZORFileNameOf(const std::string& Path)
{
    const size_t slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string ZORFolderOf(const std::string& Path)
{
    const size_t slash = Path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : Path.substr(0, slash);
}

int ZORReadWholeFile(const std::string& Path, std::string& Text)
{
    Text.clear();
    TZORUniqueFd fd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        return errno;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? 0 : errno;
        Text.append(buffer, static_cast<size_t>(n));
    }
}

bool ZORIsRegularFile(const std::string& Path)
{
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ZORWithoutTrailingSlashes(std::string Path)
{
    while (Path.size() > 1 && Path.back() == '/')
        Path.pop_back();
    return Path;
}

bool ZORWriteAll(int Fd, const void* Data, size_t Len)
{
    const char* p = static_cast<const char*>(Data);
    while (Len > 0) {
        const ssize_t n = ::write(Fd, p, Len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO; // no progress and no error: not a state to retry forever in
        if (n <= 0)
            return false;
        p += n;
        Len -= static_cast<size_t>(n);
    }
    return true;
}

size_t ZORWriteAt(int Fd, const void* Data, size_t Len, int64_t Offset, int& Err)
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

bool ZORWriteFileAtomically(const std::string& Path, std::string_view Content, mode_t NewFileMode)
{
    struct stat st {};
    const mode_t mode = (::lstat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? (st.st_mode & 0777) : NewFileMode;
    // Named after the target so that a leftover of a crash says whose it is; cut so that a
    // long name still leaves room for the tag.
    return ReplaceThroughTemporary(Path, "." + FolderOf(Path).Name.substr(0, 64) + ".tmp-", mode,
                                   [&](int Fd) { return ZORWriteAll(Fd, Content.data(), Content.size()); });
}

bool ZORReplaceWithCopy(const std::string& Source, const std::string& Target, mode_t Mode)
{
    TZORUniqueFd in(::open(Source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid())
        return false;
    return ReplaceThroughTemporary(Target, ".zorupd-", Mode, [&](int Fd) {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n == 0;
            if (!ZORWriteAll(Fd, buffer, static_cast<size_t>(n)))
                return false;
        }
    });
}

bool ZORForceDirectories(const std::string& Folder)
{
    if (Folder.empty())
        return false;
    const std::string path = ZORWithoutTrailingSlashes(Folder);
    if (IsDirectory(path))
        return true;
    // Parents first, each created when missing; a concurrent creator is not an error.
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (pos == std::string::npos)
            break;
    }
    return IsDirectory(path);
}

bool ZORProbeFolderWritable(const std::string& Folder, const std::string& ProbeName, int& Err)
{
    Err = 0;
    const std::string probe = Folder.empty() || Folder.back() == '/' ? Folder + ProbeName : Folder + '/' + ProbeName;
    TZORUniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid()) {
        Err = errno;
        return false;
    }
    ::unlink(probe.c_str());
    return true;
}
