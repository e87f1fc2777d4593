// The loudness record's file operations; see uZORLoudnessCsv.h.
#include "uZORLoudnessCsv.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "uZORFiles.h"
#include "uZORUniqueFd.h"

namespace {

constexpr mode_t kCsvMode = 0644;

bool LockExclusive(int Fd)
{
    while (::flock(Fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// The descriptor still names the file at Path (the cleanup may have renamed a new one over it).
bool StillThere(int Fd, const std::string& Path)
{
    struct stat open {
    }, named{};
    return ::fstat(Fd, &open) == 0 && ::lstat(Path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

bool SyncFolderOf(const std::string& Path)
{
    const size_t slash = Path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : Path.substr(0, slash);
    TZORUniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.Valid() && ::fsync(dir.Get()) == 0;
}

bool ReadAll(int Fd, std::string& Out)
{
    Out.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(Fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        Out.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace

bool ZORAppendLoudnessLine(const std::string& Path, std::string_view Line)
{
    // A few tries: each one that finds the file replaced under it opens the new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        TZORUniqueFd fd(::open(Path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kCsvMode));
        if (!fd.Valid() || !LockExclusive(fd.Get()))
            return false;
        if (!StillThere(fd.Get(), Path))
            continue;
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0)
            return false;
        std::string text;
        const bool fresh = st.st_size == 0;
        if (fresh) {
            text = ZOR_LOUDNESS_CSV_HEADER;
        } else {
            char last = '\n';
            if (::pread(fd.Get(), &last, 1, st.st_size - 1) != 1)
                return false;
            if (last != '\n')
                text = "\n"; // the line a crash cut short keeps its own row
        }
        text.append(Line);
        if (!ZORWriteAll(fd.Get(), text.data(), text.size()))
            return false;
        if (fresh ? (::fsync(fd.Get()) != 0 || !SyncFolderOf(Path)) : ::fdatasync(fd.Get()) != 0)
            return false;
        return fd.Close() == 0;
    }
    errno = EAGAIN;
    return false;
}

bool ZORRemoveLoudnessLines(const std::string& Path, const std::vector<std::string>& FileNames,
                            size_t& Removed)
{
    Removed = 0;
    if (FileNames.empty())
        return true;
    TZORUniqueFd fd(::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid())
        return errno == ENOENT;
    if (!LockExclusive(fd.Get()))
        return false;
    std::string content;
    if (!ReadAll(fd.Get(), content))
        return false;
    std::string kept;
    kept.reserve(content.size());
    for (size_t at = 0; at < content.size();) {
        const size_t end = content.find('\n', at);
        const size_t next = end == std::string::npos ? content.size() : end + 1;
        const std::string_view line(content.data() + at, next - at);
        const std::string_view name = line.substr(0, line.find(';'));
        // The header names no recording; a line is dropped only for an exact file name.
        const bool drop = at > 0 && line.find(';') != std::string_view::npos &&
                          std::find(FileNames.begin(), FileNames.end(), name) != FileNames.end();
        if (drop)
            ++Removed;
        else
            kept.append(line);
        at = next;
    }
    if (Removed == 0)
        return true;
    // The lock stays on the old file until the new one has replaced it; a writer waiting for
    // it then sees the path name another file and opens that one.
    return ZORWriteFileAtomically(Path, kept, kCsvMode);
}
