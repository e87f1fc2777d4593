// Encoding a clip in pieces at once; see uClipParallel.h.
#include "uClipParallel.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>

#include "uBassDynamic.h"
#include "uClipDecoder.h"
#include "uClipEncoder.h"
#include "uInfoFrame.h"
#include "uMp3Splice.h"
#include "uZORStrings.h"

namespace {

constexpr int64_t kFrameSamples = 1152;  // MPEG-1 layer III
constexpr int64_t kEncoderDelay = 576;   // LAME's, at every constant bit rate
// An encoder starts kLeadFrames before its piece and runs kTailFrames past its end, so that
// a join can be made up to kJoinReach frames either side of the planned one (an attack, with
// its short blocks, or a reservoir too full on one side moves it a little).
constexpr int64_t kLeadFrames = 24;
constexpr int64_t kTailFrames = 26;
constexpr int64_t kJoinReach = 20;
constexpr int64_t kMinPieceSeconds = 30;

// One piece: the clip frames its encoder takes, the first global frame it was planned to
// give, and what came out.
struct TPiece {
    int64_t FirstSample = 0;  // a whole number of frames into the clip's grid
    int64_t EndSample = 0;
    int64_t PlannedFrame = 0;  // global frame where this piece takes over
    std::vector<uint8_t> Bytes;
    TMp3Frames Frames;  // audio frames after the piece's own Info frame
    std::string Error;
    std::vector<std::string> Notes;
    bool Cancelled = false;
};

void EncodePiece(const TClipPlan& Plan, const std::vector<std::string>& Paths, const TParallelSetup& Setup,
                 TClipProgress* Progress, const std::atomic<bool>* Cancel, TPiece& Piece)
{
    const TClipPlan slice = SliceClipPlan(Plan, Piece.FirstSample, Piece.EndSample);
    TClipEncoder encoder;
    if (!encoder.BeginInMemory(Setup.LibraryFolder, Setup.Rate, Setup.Channels, Setup.Kbps, Piece.Error))
        return;
    TClipDecoder decoder(slice, Paths, Setup.Channels, Cancel);
    if (EncodeDecodedClip(decoder, encoder, Setup.Channels, Progress, Piece.Error, Piece.Notes) != slice.TotalFrames) {
        Piece.Cancelled = Cancel && Cancel->load();
        if (Piece.Error.empty() && !Piece.Cancelled)
            Piece.Error = "A codificação terminou antes do fim do trecho.";
        return;
    }
    if (!encoder.Finish(Piece.Error))
        return;
    Piece.Bytes = std::move(encoder.Bytes());
    const size_t info = Piece.Bytes.size() >= 4 ? Mp3FrameBytes(Mp3HeaderAt(Piece.Bytes.data())) : 0;
    Piece.Frames = ListMp3Frames(Piece.Bytes, info);
}

} // namespace

int ClipPiecesFor(int64_t TotalFrames, uint32_t Rate, int Threads)
{
    if (Threads <= 0) {
        const unsigned cores = std::thread::hardware_concurrency();
        Threads = int(std::clamp<unsigned>(cores / 2, 1, 8));
    }
    const int64_t longest = Rate ? TotalFrames / (int64_t(Rate) * kMinPieceSeconds) : 0;
    return int(std::clamp<int64_t>(longest, 1, Threads));
}

TParallelOutcome EncodeClipInPieces(const TClipPlan& Plan, const std::vector<std::string>& Paths,
                                    const TParallelSetup& Setup, TClipProgress* Progress,
                                    const std::atomic<bool>* Cancel, std::vector<uint8_t>& Out, std::string& Error,
                                    std::vector<std::string>& Notes)
{
    const int64_t total = Plan.TotalFrames;
    const int n = Setup.Pieces;
    if (n < 2 || Setup.Rate < 32000)
        return TParallelOutcome::NoJoin;
    // The pieces on the grid of one encoder's frames: global frame J holds the clip's
    // samples from J * 1152 - 576 (the encoder's delay) on.
    std::vector<TPiece> pieces(static_cast<size_t>(n));
    int64_t work = 0;
    for (int c = 0; c < n; ++c) {
        TPiece& p = pieces[size_t(c)];
        p.PlannedFrame = c == 0 ? 0 : (total * c / n + kEncoderDelay) / kFrameSamples;
        p.FirstSample = c == 0 ? 0 : (p.PlannedFrame - kLeadFrames) * kFrameSamples;
    }
    for (int c = 0; c < n; ++c) {
        TPiece& p = pieces[size_t(c)];
        p.EndSample =
            c == n - 1 ? total : std::min(total, (pieces[size_t(c + 1)].PlannedFrame + kTailFrames) * kFrameSamples);
        work += p.EndSample - p.FirstSample;
    }
    if (Progress)
        Progress->Total.store(work);

    // The layer is loaded here once, so that the pieces' encoders, each loading it on its own
    // thread, find it initialised instead of racing through its start.
    TBassCoreApi core;
    TBassEncApi enc;
    if (!LoadCore(Setup.LibraryFolder, core, Error) || !LoadEncoders(Setup.LibraryFolder, enc, Error)) {
        UnloadCore(core);
        Error = "Falha ao carregar o codificador MP3: " + Error;
        return TParallelOutcome::Failed;
    }
    std::vector<std::thread> threads;
    try {
        for (TPiece& p : pieces)
            threads.emplace_back(EncodePiece, std::cref(Plan), std::cref(Paths), std::cref(Setup), Progress, Cancel,
                                 std::ref(p));
    } catch (const std::system_error& e) {
        Error = StrFormat("Não foi possível iniciar a codificação (%s).", e.what());
    }
    for (std::thread& t : threads)
        t.join();
    UnloadEncoders(enc);
    UnloadCore(core);
    if (!Error.empty())
        return TParallelOutcome::Failed;
    for (const TPiece& p : pieces)
        Notes.insert(Notes.end(), p.Notes.begin(), p.Notes.end());
    for (const TPiece& p : pieces) {
        if (p.Cancelled || (Cancel && Cancel->load()))
            return TParallelOutcome::Cancelled;
        if (!p.Error.empty()) {
            Error = p.Error;
            return TParallelOutcome::Failed;
        }
    }

    // The joins: piece c - 1 gives the global frames before F, piece c from F on.
    std::vector<int64_t> joins(static_cast<size_t>(n), 0);
    for (int c = 1; c < n; ++c) {
        TPiece& a = pieces[size_t(c - 1)];
        const TPiece& b = pieces[size_t(c)];
        const int64_t firstA = a.FirstSample / kFrameSamples, firstB = b.FirstSample / kFrameSamples;
        int64_t at = -1;
        // The planned frame first, then outwards: 0, +1, -1, +2, -2 ...
        for (int64_t k = 0; k <= 2 * kJoinReach && at < 0; ++k) {
            const int64_t f = b.PlannedFrame + (k % 2 == 1 ? (k + 1) / 2 : -(k / 2));
            if (f - firstA >= 0 && f - firstB >= 0 &&
                CanJoinAt(a.Bytes, a.Frames, size_t(f - firstA), b.Bytes, b.Frames, size_t(f - firstB)))
                at = f;
        }
        if (at < 0 || at <= joins[size_t(c - 1)])
            return TParallelOutcome::NoJoin;
        JoinReservoir(a.Bytes, a.Frames, size_t(at - firstA), b.Bytes, b.Frames, size_t(at - firstB));
        joins[size_t(c)] = at;
    }

    // One Info frame for the whole stream, in the shape of the first piece's, carrying the
    // last piece's encoder fields.
    const TPiece& last = pieces.back();
    const int64_t lastFirst = last.FirstSample / kFrameSamples;
    const int64_t frames = lastFirst + int64_t(last.Frames.Offset.size());
    const int64_t padding = frames * kFrameSamples - kEncoderDelay - total;
    TInfoFields fields;
    const std::vector<uint8_t>& head = pieces.front().Bytes;
    const size_t infoSize = head.size() >= 4 ? Mp3FrameBytes(Mp3HeaderAt(head.data())) : 0;
    const size_t lastInfo = last.Bytes.size() >= 4 ? Mp3FrameBytes(Mp3HeaderAt(last.Bytes.data())) : 0;
    if (infoSize == 0 || lastInfo == 0 || !ReadInfoFrame(last.Bytes.data(), lastInfo, fields) ||
        padding < int64_t(Mp3DecoderDelay) || padding > 4095)
        return TParallelOutcome::NoJoin;
    Out.assign(infoSize, 0);
    size_t bytes = infoSize;
    for (const TPiece& p : pieces)
        bytes += p.Bytes.size();
    Out.reserve(bytes);
    for (int c = 0; c < n; ++c) {
        TPiece& p = pieces[size_t(c)];
        const int64_t first = p.FirstSample / kFrameSamples;
        const int64_t from = joins[size_t(c)] - first;
        const int64_t to = c == n - 1 ? int64_t(p.Frames.Offset.size()) : joins[size_t(c + 1)] - first;
        if (from < 0 || to > int64_t(p.Frames.Offset.size()) || from >= to)
            return TParallelOutcome::NoJoin;
        const size_t begin = p.Frames.Offset[size_t(from)];
        const size_t end = p.Frames.Offset[size_t(to - 1)] + p.Frames.Size[size_t(to - 1)];
        Out.insert(Out.end(), p.Bytes.begin() + long(begin), p.Bytes.begin() + long(end));
        // The joins are made: what the piece held is not needed any more.
        if (c > 0)
            std::vector<uint8_t>().swap(p.Bytes);
    }
    fields.Frames = uint32_t(frames);
    fields.Bytes = uint32_t(Out.size());
    fields.EncoderDelay = uint32_t(kEncoderDelay);
    fields.Padding = uint32_t(padding);
    const std::vector<uint8_t> info = BuildInfoFrameAs(Mp3HeaderAt(head.data()), fields);
    if (info.size() != infoSize)
        return TParallelOutcome::NoJoin;
    std::copy(info.begin(), info.end(), Out.begin());
    return TParallelOutcome::Done;
}
