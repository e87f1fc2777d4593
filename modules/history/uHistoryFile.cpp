// POSIX side of the history file.
#include "uHistoryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "uZORStrings.h"
#include "uZORSystemErrors.h"

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// fdatasync, treating a file that cannot be synchronised at all (a device or a pipe the
// user pointed the log at) as flushed; returns 0 or the errno of a real failure.
int SyncData(int Fd, bool WithMetadata)
{
    const int rc = WithMetadata ? fsync(Fd) : fdatasync(Fd);
    if (rc == 0 || errno == EINVAL || errno == EROFS)
        return 0;
    return errno;
}

// Makes a new file's directory entry durable.
void SyncFolder(const std::filesystem::path& Folder)
{
    const std::string name = Folder.empty() ? std::string(".") : Folder.string();
    TZORUniqueFd dir(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid())
        fsync(dir.Get());
}

// Opens for appending, creating if needed; Created tells whether this call made the file.
int OpenForAppend(const std::string& Path, bool& Created)
{
    // A file removed between the two attempts is retried a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            Created = true;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        fd = open(Path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            Created = false;
            return fd;
        }
        if (errno != ENOENT)
            return -1;
    }
    return -1;
}

} // namespace

std::string OpenHistoryFile(const std::string& Path, TZORUniqueFd& Fd)
{
    Fd.Reset();
    const std::filesystem::path folder = std::filesystem::path(Path).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return "Não foi possível preparar a pasta do histórico: " + folder.string();
    }

    bool created = false;
    TZORUniqueFd fd(OpenForAppend(Path, created));
    // The lock stands for "others may read but not write": a second writer that asks for
    // it (another copy of the program on the same file) is refused like a sharing violation.
    if (!fd.Valid() || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return StrFormat("Falha ao abrir/criar %s (%s).", Path.c_str(), ZORSystemErrorText(errno).c_str());

    struct stat st {};
    if (fstat(fd.Get(), &st) != 0)
        return "Falha ao consultar tamanho do arquivo de histórico.";
    if (st.st_size > 0) {
        if (lseek(fd.Get(), 0, SEEK_END) < 0)
            return "Falha ao posicionar ponteiro no fim do histórico.";
    } else {
        const ssize_t n = write(fd.Get(), kByteOrderMark, 3);
        if (n != 3 || SyncData(fd.Get(), created) != 0)
            return "Falha ao gravar cabeçalho UTF-8 no histórico.";
    }
    if (created)
        SyncFolder(folder);
    Fd = std::move(fd);
    return {};
}

std::string AppendRecord(const TZORUniqueFd& Fd, std::string_view Bytes)
{
    const off_t end = lseek(Fd.Get(), 0, SEEK_END); // O_APPEND writes at the end anyway
    errno = 0;
    ssize_t n = write(Fd.Get(), Bytes.data(), Bytes.size());
    int err = errno;
    // A short write says nothing of why; the rest, tried once, fails with the reason.
    if (n > 0 && n < static_cast<ssize_t>(Bytes.size())) {
        const ssize_t more = write(Fd.Get(), Bytes.data() + n, Bytes.size() - static_cast<size_t>(n));
        err = more < 0 ? errno : 0;
        n += more > 0 ? more : 0;
    }
    // A record that did not reach the disk is not written, whatever write() said.
    if (n == static_cast<ssize_t>(Bytes.size()))
        err = SyncData(Fd.Get(), false);
    if (n != static_cast<ssize_t>(Bytes.size()) || err != 0) {
        // Whatever part of it got in is taken out again, so that writing it later leaves one
        // whole line.
        if (n > 0 && end >= 0) [[maybe_unused]]
            const int cut = ftruncate(Fd.Get(), end);
        return StrFormat("Falha ao gravar registro no histórico (%s).",
                         ZORSystemErrorText(err != 0 ? err : EIO).c_str());
    }
    return {};
}

bool PathStillNamesFile(const std::string& Path, const TZORUniqueFd& Fd)
{
    struct stat byPath {}, byFd {};
    if (fstat(Fd.Get(), &byFd) != 0)
        return true; // nothing to compare with: keep the handle
    if (stat(Path.c_str(), &byPath) != 0)
        return errno != ENOENT && errno != ENOTDIR;
    return byPath.st_dev == byFd.st_dev && byPath.st_ino == byFd.st_ino;
}

void CloseHistoryFile(TZORUniqueFd& Fd)
{
    if (Fd.Valid())
        SyncData(Fd.Get(), false);
    Fd.Reset();
}
