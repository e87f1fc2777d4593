// Reading a segment back with libmpg123; see uMp3SegmentReader.h.
#include "uMp3SegmentReader.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "uInfoFrame.h"
#include "uZORStrings.h"
#include "uZORUniqueFd.h"

namespace {

// An ID3v2 tag in front of the audio: its whole size, 0 without one.
size_t Id3Size(const uint8_t* P, size_t Len)
{
    if (Len < 10 || std::memcmp(P, "ID3", 3) != 0)
        return 0;
    const size_t body = (size_t(P[6] & 0x7F) << 21) | (size_t(P[7] & 0x7F) << 14) | (size_t(P[8] & 0x7F) << 7) |
                        size_t(P[9] & 0x7F);
    return 10 + body + ((P[5] & 0x10) ? 10 : 0);
}

// Samples of one layer III frame: 1152 for MPEG-1, 576 for MPEG-2 and 2.5.
int64_t FrameSamples(uint32_t Header)
{
    return ((Header >> 19) & 3) == 3 ? 1152 : 576;
}

uint32_t HeaderRate(uint32_t Header)
{
    static constexpr uint32_t kRates[3] = {44100, 48000, 32000};
    const uint32_t version = (Header >> 19) & 3, index = (Header >> 10) & 3;
    if (index == 3 || version == 1)
        return 0;
    return kRates[index] >> (version == 3 ? 0 : (version == 2 ? 1 : 2));
}

} // namespace

// The file, the decoder reading it from the first audio frame on, and the trimming.
struct TMp3SegmentReader::TState {
    TZORUniqueFd File;
    off_t Base = 0;           // where the stream the decoder sees starts
    mpg123_handle* Decoder = nullptr;
    int64_t Lead = 0;         // decoded frames before the segment's first sample
    int64_t Position = 0;     // the next frame Read gives

    ~TState()
    {
        if (Decoder) {
            mpg123_close(Decoder);
            mpg123_delete(Decoder);
        }
    }

    // libmpg123 reads through these, so that it sees the file from Base on.
    static mpg123_ssize_t ReadProc(void* Handle, void* Buffer, size_t Count)
    {
        auto* s = static_cast<TState*>(Handle);
        for (;;) {
            const ssize_t n = ::read(s->File.Get(), Buffer, Count);
            if (n >= 0 || errno != EINTR)
                return n;
        }
    }
    static off_t SeekProc(void* Handle, off_t Offset, int Whence)
    {
        auto* s = static_cast<TState*>(Handle);
        const off_t at = ::lseek(s->File.Get(), Whence == SEEK_SET ? Offset + s->Base : Offset, Whence);
        return at < 0 ? at : at - s->Base;
    }
};

TMp3SegmentReader::TMp3SegmentReader() = default;
TMp3SegmentReader::~TMp3SegmentReader() = default;

void TMp3SegmentReader::Close()
{
    F.reset();
    FInfo = TMp3SegmentInfo{};
}

bool TMp3SegmentReader::Open(const std::string& Path, std::string& Error)
{
    Close();
    auto s = std::make_unique<TState>();
    s->File = TZORUniqueFd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    if (!s->File.Valid() || ::fstat(s->File.Get(), &st) != 0) {
        Error = StrFormat("Não foi possível abrir \"%s\" (%s).", Path.c_str(), std::strerror(errno));
        return false;
    }
    // The first frame tells the stream's format and whether an Info frame describes it.
    uint8_t head[8192];
    const ssize_t got = ::pread(s->File.Get(), head, sizeof head, 0);
    const size_t len = got > 0 ? size_t(got) : 0;
    const size_t start = std::min(Id3Size(head, len), len);
    const uint32_t header = len >= start + 4 ? Mp3HeaderAt(head + start) : 0;
    const size_t first = Mp3FrameBytes(header);
    if (first == 0 || HeaderRate(header) == 0) {
        Error = StrFormat("\"%s\" não é um arquivo MP3 (nenhum quadro de áudio no início).", Path.c_str());
        return false;
    }
    TInfoFields info;
    bool infoFrame = false;
    int64_t delay = 0, padding = 0;
    if (start + first <= len && IsInfoPlaceholder(head + start, first)) {
        // Still being written: the encoder's delay, no padding yet.
        FInfo.InProgress = true;
        infoFrame = true;
        delay = 576;
    } else if (start + first <= len && ReadInfoFrame(head + start, first, info)) {
        infoFrame = true;
        delay = info.EncoderDelay;
        padding = info.Padding;
    }
    s->Base = off_t(start + (infoFrame ? first : 0));
    const uint32_t audioHeader = infoFrame && s->Base + 4 <= off_t(len) ? Mp3HeaderAt(head + s->Base) : header;
    FInfo.Rate = HeaderRate(header);
    FInfo.Channels = ((header >> 6) & 3) == 3 ? 1 : 2;
    FInfo.Kbps = Mp3FrameKbps(audioHeader);
    const int64_t spf = FrameSamples(header);
    s->Lead = infoFrame ? delay + Mp3DecoderDelay : 0;

    int err = MPG123_OK;
    s->Decoder = mpg123_new(nullptr, &err);
    if (!s->Decoder) {
        Error = StrFormat("Falha ao iniciar o decodificador MP3 (%s).", mpg123_plain_strerror(err));
        return false;
    }
    // Trimming is ours (see the header), so the decoder gives every frame it finds.
    mpg123_param(s->Decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(s->Decoder, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(s->Decoder);
    mpg123_format(s->Decoder, long(FInfo.Rate), FInfo.Channels == 1 ? MPG123_MONO : MPG123_STEREO,
                  MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(s->Decoder, &TState::ReadProc, &TState::SeekProc, nullptr) != MPG123_OK ||
        ::lseek(s->File.Get(), s->Base, SEEK_SET) < 0 || mpg123_open_handle(s->Decoder, s.get()) != MPG123_OK) {
        Error = StrFormat("Falha ao abrir \"%s\" no decodificador MP3 (%s).", Path.c_str(),
                          mpg123_strerror(s->Decoder));
        return false;
    }

    // A complete file is what its Info frame says; any other is measured frame by frame. The
    // padding an Info frame gives counts from the end of the decoder's output, which runs the
    // decoder's delay behind the encoder's input: its last frames hold that delay, then the
    // padding proper.
    const bool complete = infoFrame && !FInfo.InProgress && info.Frames > 0 && int64_t(info.Bytes) == st.st_size;
    int64_t audioFrames = complete ? int64_t(info.Frames) : -1;
    if (!complete) {
        if (mpg123_scan(s->Decoder) != MPG123_OK) {
            Error = StrFormat("Falha ao ler \"%s\" (%s).", Path.c_str(), mpg123_strerror(s->Decoder));
            return false;
        }
        const off_t decoded = mpg123_length(s->Decoder);
        audioFrames = decoded > 0 ? int64_t(decoded) / spf : 0;
    }
    // A file still being written or cut short ends where its last whole frame ends.
    const bool whole = infoFrame && !FInfo.InProgress && audioFrames == int64_t(info.Frames);
    const int64_t tail = whole ? std::max<int64_t>(0, padding - int64_t(Mp3DecoderDelay)) : 0;
    FInfo.Frames = std::max<int64_t>(0, audioFrames * spf - s->Lead - tail);
    F = std::move(s);
    return Seek(0, Error);
}

bool TMp3SegmentReader::Seek(int64_t Frame, std::string& Error)
{
    if (!F) {
        Error = "Nenhum segmento aberto.";
        return false;
    }
    Frame = std::clamp<int64_t>(Frame, 0, FInfo.Frames);
    const off_t to = mpg123_seek(F->Decoder, off_t(F->Lead + Frame), SEEK_SET);
    if (to < 0) {
        Error = StrFormat("Falha ao posicionar o decodificador MP3 (%s).", mpg123_strerror(F->Decoder));
        return false;
    }
    F->Position = Frame;
    return true;
}

int64_t TMp3SegmentReader::Read(int16_t* Pcm, int64_t MaxFrames, std::string& Error)
{
    if (!F) {
        Error = "Nenhum segmento aberto.";
        return -1;
    }
    const size_t frameBytes = size_t(FInfo.Channels) * 2;
    const int64_t want = std::min(MaxFrames, FInfo.Frames - F->Position);
    int64_t done = 0;
    while (done < want) {
        const size_t ask = size_t(want - done) * frameBytes;
        size_t got = 0;
        const int r = mpg123_read(F->Decoder, reinterpret_cast<unsigned char*>(Pcm + done * FInfo.Channels), ask, &got);
        done += int64_t(got / frameBytes);
        if (r == MPG123_DONE)
            break;
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
            Error = StrFormat("Erro ao decodificar MP3 (%s).", mpg123_strerror(F->Decoder));
            return -1;
        }
    }
    F->Position += done;
    return done;
}
