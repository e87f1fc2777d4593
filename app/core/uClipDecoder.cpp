// Decoding a clip ahead of its encoder; see uClipDecoder.h.
#include "uClipDecoder.h"

#include <system_error>

#include "uClipEncoder.h"
#include "uClipExtractor.h"
#include "uMp3SegmentReader.h"
#include "uZORFiles.h"
#include "uZORStrings.h"

namespace {

constexpr int64_t kBlockFrames = 65536;
constexpr size_t kQueuedBlocks = 8;  // 2 MiB of stereo PCM

} // namespace

TClipDecoder::TClipDecoder(const TClipPlan& Plan, std::vector<std::string> Paths, int Channels,
                           const std::atomic<bool>* Cancel)
    : FPlan(Plan), FPaths(std::move(Paths)), FChannels(Channels), FCancel(Cancel)
{
}

TClipDecoder::~TClipDecoder()
{
    {
        // FStop changes under the lock; otherwise a Push that has tested its condition but not yet
        // gone to sleep could miss the notification, and the join below would never return.
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FChanged.notify_all();
    if (FThread.joinable())
        FThread.join();
}

// To be called once per object: assigning to a thread that is still joinable terminates the
// program.
bool TClipDecoder::Start(std::string& Error)
{
    try {
        FThread = std::thread(&TClipDecoder::Run, this);
    } catch (const std::system_error& e) {
        Error = StrFormat("Não foi possível iniciar a decodificação (%s).", e.what());
        return false;
    }
    return true;
}

// Tests only the caller's flag, which has to outlive the thread; FStop, set by the destructor, is
// noticed in Push.
bool TClipDecoder::Stopping() const
{
    return FCancel && FCancel->load(std::memory_order_relaxed);
}

void TClipDecoder::Run()
{
    std::string error;
    try {
        for (const TClipPiece& p : FPlan.Pieces) {
            if (Stopping())
                break;
            // A negative Segment marks a hole. It goes out as one block whatever its length, since
            // silence is only a count.
            const bool ok = p.Segment < 0 ? Push(TClipBlock{{}, p.Count}) : DecodePiece(p);
            if (!ok)
                break;
        }
    } catch (const std::exception& e) {
        error = StrFormat("Erro interno na decodificação (%s).", e.what());
    }
    // Reached after the last piece, a cancel, a failure or a caught exception: without FEnded,
    // Next would wait forever on an empty queue. A message already left by DecodePiece is kept.
    std::lock_guard<std::mutex> lock(FLock);
    if (FError.empty())
        FError = error;
    FEnded = true;
    FChanged.notify_all();
}

// Reads the piece in blocks of up to kBlockFrames: a Count of 150000 asks for 65536, 65536 and
// 18928 frames. Should the file end after the second block, the last 18928 go out as silence, so
// the pieces after it do not move.
bool TClipDecoder::DecodePiece(const TClipPiece& Piece)
{
    const std::string& path = FPaths[size_t(Piece.Segment)];
    TMp3SegmentReader reader;
    std::string error;
    if (!reader.Open(path, error) || !reader.Seek(Piece.From, error)) {
        std::lock_guard<std::mutex> lock(FLock);
        FError = error;
        return false;
    }
    for (int64_t done = 0; done < Piece.Count;) {
        if (Stopping())
            return false;
        TClipBlock block;
        const int64_t want = std::min(kBlockFrames, Piece.Count - done);
        block.Pcm.resize(size_t(want) * size_t(FChannels));
        const int64_t got = reader.Read(block.Pcm.data(), want, error);
        if (got < 0) {
            std::lock_guard<std::mutex> lock(FLock);
            FError = ZORFileNameOf(path) + ": " + error;
            return false;
        }
        if (got == 0) {
            // Shorter than when it was measured: what follows keeps its time.
            {
                // The inner scope frees FLock before Push takes it again; the mutex is not
                // recursive.
                std::lock_guard<std::mutex> lock(FLock);
                FNotes.push_back(StrFormat("%s terminou %lld amostras antes do esperado; completado com silêncio.",
                                           ZORFileNameOf(path).c_str(), static_cast<long long>(Piece.Count - done)));
            }
            return Push(TClipBlock{{}, Piece.Count - done});
        }
        // A read may give fewer frames than asked; the block is cut to them, because the consumer
        // derives the frame count from its size.
        block.Pcm.resize(size_t(got) * size_t(FChannels));
        if (!Push(std::move(block)))
            return false;
        done += got;
    }
    return true;
}

bool TClipDecoder::Push(TClipBlock&& Block)
{
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return FStop || FQueue.size() < kQueuedBlocks; });
    if (FStop)
        return false;
    FQueue.push_back(std::move(Block));
    FChanged.notify_all();
    return true;
}

// Queued blocks are handed out before an error or the end is reported, so the audio decoded ahead
// of a failure still reaches the encoder.
bool TClipDecoder::Next(TClipBlock& Block, std::string& Error)
{
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return !FQueue.empty() || FEnded; });
    if (FQueue.empty()) {
        Error = FError;
        return false;
    }
    Block = std::move(FQueue.front());
    FQueue.pop_front();
    FChanged.notify_all();
    return true;
}

std::vector<std::string> TClipDecoder::Notes()
{
    std::lock_guard<std::mutex> lock(FLock);
    return FNotes;
}

int64_t EncodeDecodedClip(TClipDecoder& Decoder, TClipEncoder& Encoder, int Channels, TClipProgress* Progress,
                          std::string& Error, std::vector<std::string>& Notes)
{
    if (!Decoder.Start(Error))
        return 0;
    TClipBlock block;
    // Kept apart from Error because Next overwrites its argument when it ends, even with an empty
    // text.
    std::string decodeError;
    int64_t encoded = 0;
    while (Decoder.Next(block, decodeError)) {
        const int64_t frames = block.Pcm.empty() ? block.SilenceFrames : int64_t(block.Pcm.size()) / Channels;
        const bool ok = block.Pcm.empty() ? Encoder.PutSilence(frames, Error)
                                          : Encoder.Put(block.Pcm.data(), frames, Error);
        if (!ok)
            break;
        encoded += frames;
        if (Progress)
            Progress->Done.fetch_add(frames, std::memory_order_relaxed);
    }
    // A message from the encoder wins; the decoder's is used only when there is none, so Error has
    // to be empty on entry.
    if (Error.empty())
        Error = decodeError;
    for (std::string& note : Decoder.Notes())
        Notes.push_back(std::move(note));
    return encoded;
}
