// Encoding a clip through the audio library layer; see uClipEncoder.h.
#include "uClipEncoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "uZORFiles.h"
#include "uZORStrings.h"

namespace {

constexpr uint32_t kDrainBytes = 65536;
constexpr int64_t kPutFrames = 16384;

} // namespace

TClipEncoder::~TClipEncoder()
{
    Abort();
}

bool TClipEncoder::Begin(const std::string& LibraryFolder, const std::string& Path, uint32_t Rate, int Channels,
                         int Kbps, std::string& Error)
{
    // Ends any earlier clip first: an unfinished one loses its file, a finished one keeps it.
    Abort();
    FFile = TZORUniqueFd(::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!FFile.Valid()) {
        Error = StrFormat("Não foi possível criar \"%s\" (%s).", Path.c_str(), std::strerror(errno));
        return false;
    }
    // Set only once the file has been created here, since Abort unlinks whatever FPath names. When
    // O_EXCL refuses an existing file, that file is left alone.
    FPath = Path;
    return Start(LibraryFolder, Rate, Channels, Kbps, Error);
}

bool TClipEncoder::BeginInMemory(const std::string& LibraryFolder, uint32_t Rate, int Channels, int Kbps,
                                 std::string& Error)
{
    Abort();
    // After Abort, which clears the flag. Start needs it set, because EncoderProc chooses memory
    // or file by it.
    FInMemory = true;
    FMemory.clear();
    return Start(LibraryFolder, Rate, Channels, Kbps, Error);
}

bool TClipEncoder::Start(const std::string& LibraryFolder, uint32_t Rate, int Channels, int Kbps, std::string& Error)
{
    std::string loadError;
    if (!LoadCore(LibraryFolder, FBass, loadError) || !LoadEncoders(LibraryFolder, FBassEnc, loadError)) {
        Error = "Falha ao carregar o codificador MP3: " + loadError;
        Abort();
        return false;
    }
    FChannels = Channels;
    FStream = FBass.BASS_StreamCreate(Rate, uint32_t(Channels), ZOR_BASS_STREAM_DECODE, ZOR_BASS_STREAMPROC_PUSH,
                                      nullptr);
    const std::string options = StrFormat("--cbr -b %d", Kbps);
    // Without a stream the encoder is not started and FEncoder stays 0, so the one test below
    // covers both failures.
    if (FStream != 0)
        FEncoder = FBassEnc.BASS_Encode_MP3_Start(FStream, options.c_str(), 0, &TClipEncoder::EncoderProc, this);
    if (FEncoder == 0) {
        // The error code is read before Abort, which unloads the library that supplies it.
        Error = StrFormat("Falha ao iniciar codificador MP3 (BASS %d).", FBass.BASS_ErrorGetCode());
        Abort();
        return false;
    }
    return true;
}

// Feeds at most kPutFrames at a time and pulls each portion through before the next, so the
// stream's buffer stays small. A stereo block of 65536 frames goes in as four portions of 65536
// bytes each.
bool TClipEncoder::Put(const int16_t* Pcm, int64_t Frames, std::string& Error)
{
    const size_t frameBytes = size_t(FChannels) * sizeof(int16_t);
    for (int64_t done = 0; done < Frames;) {
        const int64_t n = std::min(Frames - done, kPutFrames);
        if (FBass.BASS_StreamPutData(FStream, Pcm + done * FChannels, uint32_t(size_t(n) * frameBytes)) ==
            ZOR_BASS_FAIL32) {
            Error = StrFormat("Erro ao enviar PCM para stream MP3 (BASS %d).", FBass.BASS_ErrorGetCode());
            return false;
        }
        if (!Drain(Error))
            return false;
        done += n;
    }
    return true;
}

bool TClipEncoder::PutSilence(int64_t Frames, std::string& Error)
{
    // One buffer of at most kPutFrames serves the whole stretch, so an hour of silence takes no
    // more memory than a short one.
    const std::vector<int16_t> zeros(size_t(std::min(Frames, kPutFrames)) * size_t(FChannels), 0);
    for (int64_t done = 0; done < Frames;) {
        const int64_t n = std::min(Frames - done, kPutFrames);
        if (!Put(zeros.data(), n, Error))
            return false;
        done += n;
    }
    return true;
}

// Pulling the decoded data out of the stream is what runs it through the attached encoder, which
// calls EncoderProc; the pulled PCM itself is dropped. Write errors met in that callback come to
// light here.
bool TClipEncoder::Drain(std::string& Error)
{
    FSink.resize(kDrainBytes);
    for (;;) {
        const uint32_t got = FBass.BASS_ChannelGetData(FStream, FSink.data(), kDrainBytes);
        if (got == 0 || got == ZOR_BASS_FAIL32)
            break;
    }
    return !WriteFailed(Error);
}

bool TClipEncoder::WriteFailed(std::string& Error)
{
    if (FWriteError == 0)
        return false;
    Error = StrFormat("Falha ao gravar \"%s\" (%s).", FPath.c_str(), std::strerror(FWriteError));
    return true;
}

// On failure FFinished stays false, so a later Abort or the destructor removes the incomplete
// file.
bool TClipEncoder::Finish(std::string& Error)
{
    if (!Drain(Error))
        return false;
    // Hands over the encoder's tail and writes the Info frame back at offset 0.
    FBassEnc.BASS_Encode_Stop(FEncoder);
    // Cleared at once so that Release does not stop the same encoder again. The tail was written
    // during the stop, hence the second look at FWriteError.
    FEncoder = 0;
    if (WriteFailed(Error))
        return false;
    if (FInMemory) {
        FFinished = true;
        Release();
        return true;
    }
    if (::fsync(FFile.Get()) != 0) {
        Error = StrFormat("Falha ao gravar \"%s\" (%s).", FPath.c_str(), std::strerror(errno));
        return false;
    }
    FFile.Close();
    // The folder entry too, so the file a summary names is there after a power failure.
    TZORUniqueFd folder(::open(ZORFolderOf(FPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Valid())
        ::fsync(folder.Get());
    FFinished = true;
    Release();
    return true;
}

void TClipEncoder::Abort()
{
    // The encoder stops before the unlink, and the state is reset only after FPath and FFinished
    // have decided whether the file goes. FMemory is kept.
    Release();
    if (!FPath.empty() && !FFinished)
        ::unlink(FPath.c_str());
    FPath.clear();
    FFinished = false;
    FInMemory = false;
    FWriteError = 0;
    FPos = 0;
}

// The order matters: the encoder hangs on the stream, and both need the library functions that the
// unloading at the end takes away. Handles are zeroed, so a second call does nothing to them.
void TClipEncoder::Release()
{
    if (FEncoder != 0)
        FBassEnc.BASS_Encode_Stop(FEncoder);
    FEncoder = 0;
    if (FStream != 0)
        FBass.BASS_StreamFree(FStream);
    FStream = 0;
    FFile.Close();
    UnloadEncoders(FBassEnc);
    UnloadCore(FBass);
}

void TClipEncoder::EncoderProc(ZorBassHandle, ZorBassHandle, const void* Buffer, uint32_t Length, uint64_t Offset,
                               void* User)
{
    auto* self = static_cast<TClipEncoder*>(User);
    if (Buffer == nullptr || Length == 0)
        return;
    // With an offset the bytes go there, otherwise they follow the previous ones. The Info frame
    // arrives with offset 0 after the tail and overwrites the start.
    if (Offset != ZOR_BASS_ENCODE_NOSEEK)
        self->FPos = int64_t(Offset);
    if (self->FInMemory) {
        // Grows only when the bytes pass the end, so a write back at offset 0 keeps the rest of
        // the stream.
        const size_t end = size_t(self->FPos) + Length;
        if (self->FMemory.size() < end)
            self->FMemory.resize(end);
        std::memcpy(self->FMemory.data() + self->FPos, Buffer, Length);
        self->FPos += int64_t(Length);
        return;
    }
    if (!self->FFile.Valid())
        return;
    // The first error is kept, as later bytes would leave a gap in the file. The callback returns
    // nothing, so Drain and Finish pick it up through WriteFailed.
    if (self->FWriteError != 0)
        return;
    int err = 0;
    const size_t written = ZORWriteAt(self->FFile.Get(), Buffer, Length, self->FPos, err);
    if (written < Length)
        self->FWriteError = err;
    self->FPos += int64_t(written);
}
