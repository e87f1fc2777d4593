// Finishing interrupted recordings; see uRecordingRepair.h.
#include "uRecordingRepair.h"

#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "uInfoFrame.h"
#include "uRecorderPlatform.h"
#include "uZORFiles.h"
#include "uZORRecordingNames.h"
#include "uZORUniqueFd.h"

namespace {

// Larger than any layer III frame (2881 bytes at most).
constexpr size_t HeadBytes = 4096;
constexpr size_t ScanBlockBytes = 65536;

ssize_t ReadAt(int Fd, uint8_t* Buffer, size_t Len, int64_t Offset)
{
    for (;;) {
        const ssize_t n = ::pread(Fd, Buffer, Len, static_cast<off_t>(Offset));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

struct TFrameScan {
    uint32_t Frames = 0;       // complete audio frames behind the first frame
    int64_t End = 0;           // bytes through the last of them
    uint32_t AudioHeader = 0;  // header of the first of them
};

// Walks the frames from offset First while they are complete frames of the stream of
// Reference; stops at a torn last frame or at anything that is no frame of it.
bool ScanAudioFrames(int Fd, int64_t Size, int64_t First, uint32_t Reference, TFrameScan& Scan)
{
    std::vector<uint8_t> block(ScanBlockBytes);
    int64_t blockAt = 0;
    int64_t blockLen = 0;
    int64_t pos = First;
    Scan.End = First;
    while (pos + 4 <= Size) {
        if (pos + 4 > blockAt + blockLen) {
            const ssize_t n = ReadAt(Fd, block.data(), block.size(), pos);
            if (n < 0)
                return false;
            if (n < 4)
                break;
            blockAt = pos;
            blockLen = n;
        }
        const uint32_t header = Mp3HeaderAt(block.data() + (pos - blockAt));
        const auto bytes = static_cast<int64_t>(Mp3FrameBytes(header));
        if (bytes == 0 || !Mp3SameStream(header, Reference) || pos + bytes > Size)
            break;
        if (Scan.Frames == 0)
            Scan.AudioHeader = header;
        ++Scan.Frames;
        pos += bytes;
        Scan.End = pos;
    }
    return true;
}

TRepairResult Remove(int DirFd, const std::string& Name)
{
    if (::unlinkat(DirFd, Name.c_str(), 0) != 0)
        return TRepairResult::Failed;
    ::fsync(DirFd);
    return TRepairResult::Removed;
}

// True when the Info frame of Len bytes at Frame counts its frames and they give no sample.
bool GivesNoSample(const uint8_t* Frame, size_t Len)
{
    TInfoFields fields;
    fields.Frames = UINT32_MAX; // stays so when the frame does not count its frames
    return ReadInfoFrame(Frame, Len, fields) && fields.Frames != UINT32_MAX &&
           InfoFrameSamplesOf(Mp3HeaderAt(Frame), fields) == 0;
}

}  // namespace

bool IsRecordingFileName(std::string_view Name)
{
    // The writer's own names only: its lower-case extension, no folder part.
    TRecordingName parsed;
    return Name.ends_with(".mp3") && Name.find('/') == std::string_view::npos && ParseRecordingName(Name, parsed);
}

TRepairResult FinishRecording(int DirFd, const std::string& Name, bool Always)
{
    struct stat st {};
    if (::fstatat(DirFd, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return TRepairResult::Untouched;
    TZORUniqueFd fd(::openat(DirFd, Name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid())
        return errno == ENOENT || errno == ELOOP ? TRepairResult::Untouched : TRepairResult::Failed;
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino ||
        opened.st_dev != st.st_dev)
        return TRepairResult::Untouched;
    // A writer holds its open segment locked: never finish a file still being written.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return TRepairResult::Untouched;

    const int64_t size = opened.st_size;
    if (size == 0)
        return Remove(DirFd, Name);  // created, then the writer died or the disk was full
    uint8_t head[HeadBytes];
    const ssize_t got = ReadAt(fd.Get(), head, sizeof head, 0);
    if (got < 0)
        return TRepairResult::Failed;
    if (got < 4)  // a torn first header, or something else
        return got > 0 && head[0] == 0xFF ? Remove(DirFd, Name) : TRepairResult::Untouched;
    const uint32_t firstHeader = Mp3HeaderAt(head);
    const size_t first = Mp3FrameBytes(firstHeader);
    if (first == 0)
        return TRepairResult::Untouched;  // no MP3 of ours
    if (size < static_cast<int64_t>(first))
        return Remove(DirFd, Name);  // not even the placeholder is complete
    const bool placeholder = IsInfoPlaceholder(head, first);
    TInfoFields written;
    const bool hasInfo = ReadInfoFrame(head, first, written);
    // A finished file that gives no sample holds the encoder's priming alone (a stop or a
    // lost device right after the start): players and converters refuse it.
    if (!placeholder && hasInfo && GivesNoSample(head, first))
        return Remove(DirFd, Name);
    if (!placeholder && (!Always || !hasInfo))
        return TRepairResult::Untouched;

    TFrameScan scan;
    if (!ScanAudioFrames(fd.Get(), size, static_cast<int64_t>(first), firstHeader, scan))
        return TRepairResult::Failed;
    if (scan.Frames == 0)
        return Remove(DirFd, Name);
    if (!placeholder && written.Frames == scan.Frames && size == scan.End)
        return TRepairResult::Untouched;  // the encoder's own Info frame, and all it counted
    // A torn last frame is no audio a decoder can use, and some decoders would still turn it
    // into a frame of noise past the end the Info frame gives. Cut before the Info frame is
    // written, so that a crash in between leaves a placeholder to finish at the next start.
    if (size > scan.End && ::ftruncate(fd.Get(), static_cast<off_t>(scan.End)) != 0)
        return TRepairResult::Failed;

    // The delay is the encoder's (from the placeholder or the old Info frame, else LAME's).
    // The stream ends where the writing stopped, with no padding of the encoder's, so only
    // the decoder's delay is trimmed at the end: the last sample given is the last whole one.
    TInfoFields fields;
    fields.EncoderDelay = LameEncoderDelay;
    ReadInfoFrame(head, first, fields);
    fields.Frames = scan.Frames;
    fields.Bytes = static_cast<uint32_t>(scan.End);
    fields.Padding = Mp3DecoderDelay;
    fields.Kbps = Mp3FrameKbps(scan.AudioHeader);
    if (InfoFrameSamplesOf(firstHeader, fields) == 0)
        return Remove(DirFd, Name);
    const std::vector<uint8_t> frame = BuildInfoFrameAs(firstHeader, fields);
    if (frame.size() != first)
        return TRepairResult::Failed;
    int err = 0;
    if (ZORWriteAt(fd.Get(), frame.data(), frame.size(), 0, err) != frame.size())
        return TRepairResult::Failed;
    return ::fdatasync(fd.Get()) == 0 ? TRepairResult::Completed : TRepairResult::Failed;
}

TRepairResult FinishRecordingFile(const std::string& Path, bool Always)
{
    const size_t slash = Path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : Path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
    TZORUniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid())
        return TRepairResult::Failed;
    return FinishRecording(dir.Get(), name, Always);
}

int FinishInterruptedRecordings(const std::string& Folder)
{
    TZORUniqueFd dir(::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid())
        return 0;
    std::vector<std::string> names;
    {
        DIR* listing = ::fdopendir(::dup(dir.Get()));
        if (listing == nullptr)
            return 0;
        while (const dirent* entry = ::readdir(listing))
            if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && IsRecordingFileName(entry->d_name))
                names.emplace_back(entry->d_name);
        ::closedir(listing);
    }
    int finished = 0;
    for (const auto& name : names) {
        const TRepairResult result = FinishRecording(dir.Get(), name, false);
        if (result == TRepairResult::Completed || result == TRepairResult::Removed)
            ++finished;
    }
    return finished;
}
