// Extracting a clip from a recorder's folder; see uClipExtractor.h.
#include "uClipExtractor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "uClipDecoder.h"
#include "uClipEncoder.h"
#include "uClipParallel.h"
#include "uClipPlan.h"
#include "uMp3SegmentReader.h"
#include "uZORFiles.h"
#include "uZORLocale.h"
#include "uZORStrings.h"

namespace {

using namespace std::chrono;

// A segment that opened before the clip can still reach into it: the longest segment the
// writer cuts is an hour.
constexpr seconds kLookBack = minutes(62);

// A candidate file. ModifiedAt stays 0 until StatRecording fills it, which happens only for names
// near the range.
struct TFolderEntry {
    std::string Name;
    TRecordingName Parsed;
    double ModifiedAt = 0;  // seconds since the epoch
};

// Lets unique_ptr close the directory on every way out of ListRecordings.
struct TDirCloser {
    void operator()(DIR* Dir) const { ::closedir(Dir); }
};

bool StopWanted(const std::atomic<bool>* Cancel)
{
    return Cancel && Cancel->load(std::memory_order_relaxed);
}

// The names of Folder that read as recordings (what they are is looked at later, for the
// few a clip needs).
bool ListRecordings(const std::string& Folder, std::vector<TFolderEntry>& Entries, std::string& Error)
{
    const std::unique_ptr<DIR, TDirCloser> dir(::opendir(Folder.c_str()));
    if (!dir) {
        Error = StrFormat("Não foi possível ler a pasta \"%s\" (%s).", Folder.c_str(), std::strerror(errno));
        return false;
    }
    // Entries come in directory order, not in time order; the segments are sorted once they are
    // measured.
    while (const dirent* entry = ::readdir(dir.get())) {
        TFolderEntry e;
        if (!ParseRecordingName(entry->d_name, e.Parsed))
            continue;
        e.Name = entry->d_name;
        Entries.push_back(std::move(e));
    }
    return true;
}

// A regular file itself (links are not followed), with its modification time.
bool StatRecording(const std::string& Path, TFolderEntry& Entry)
{
    struct stat st{};
    // lstat describes a link itself, so a link to a recording fails the S_ISREG test and is
    // skipped.
    if (::lstat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    Entry.ModifiedAt = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    return true;
}

std::string WithSlash(const std::string& Folder)
{
    return !Folder.empty() && Folder.back() == '/' ? Folder : Folder + "/";
}

// True when Output would be taken for a recording of Folder (retention would delete it, the
// next extraction read it).
bool NamedLikeRecordingOf(const std::string& Folder, const std::string& Output)
{
    TRecordingName parsed;
    if (!ParseRecordingName(ZORFileNameOf(Output), parsed))
        return false;
    struct stat a{}, b{};
    // Compares device and inode rather than the texts, so another spelling of the folder or a link
    // to it still counts as the same. A folder that cannot be examined gives false; ExtractClip
    // checks the output's folder later on.
    return ::stat(Folder.c_str(), &a) == 0 && ::stat(ZORFolderOf(Output).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Frame counts from the epoch at Rate, and the division drops the part of a second. A caller that
// wants the next whole second adds Rate - 1 first.
TLocalDateTime LocalAtFrame(int64_t Frame, uint32_t Rate)
{
    return LocalOfInstant(TAbsSeconds(seconds(Frame / int64_t(Rate))));
}

// The repeated hour's texts: which of a time's two instants the range took.
std::string RepeatedTimeNote(const char* What, TLocalDateTime Local, bool First)
{
    return StrFormat("Horário de verão: %s %s ocorre duas vezes (a hora se repete); foi tomada a %s vez.", What,
                     FormatClipTime(Local).c_str(), First ? "primeira" : "segunda");
}

} // namespace

// Works in stages: fix the range, pick and measure the segments, plan the pieces, then encode. A
// failure or cancel returns with what was gathered so far, and the output path is touched only
// when a complete clip takes its place.
TClipResult ExtractClip(const TClipRequest& Request, TClipProgress* Progress, const std::atomic<bool>* Cancel)
{
    TClipResult result;
    const std::string folder = WithSlash(Request.Folder);

    // The range as instants: an hour the clocks repeat is taken at its first occurrence for
    // the start, and for the end at the first one after the start.
    const std::vector<TAbsSeconds> fromAll = InstantsOfLocal(Request.From), toAll = InstantsOfLocal(Request.To);
    const TAbsSeconds from = FirstInstantOfLocal(Request.From);
    TAbsSeconds to = FirstInstantOfLocal(Request.To);
    // When the hour from 01:00 to 02:00 repeats, a clip from 01:50 to 01:10 starts at the first
    // 01:50. The first 01:10 lies before that, so the second is taken and the clip lasts 20
    // minutes. With no instant after the start, the last one is used and the test below rejects
    // the range.
    if (!toAll.empty()) {
        const auto after = std::find_if(toAll.begin(), toAll.end(), [&](TAbsSeconds t) { return t > from; });
        to = after != toAll.end() ? *after : toAll.back();
    }
    if (to <= from) {
        result.ErrorText = StrFormat("O fim do trecho (%s) deve ser depois do início (%s).",
                                     FormatClipTime(Request.To).c_str(), FormatClipTime(Request.From).c_str());
        return result;
    }
    // The start is taken at its first instant in any case, hence the fixed true; for the end, the
    // comparison with toAll.front() tells which one was chosen.
    if (fromAll.size() == 2)
        result.Notes.push_back(RepeatedTimeNote("o início", Request.From, true));
    if (toAll.size() == 2)
        result.Notes.push_back(RepeatedTimeNote("o fim", Request.To, to == toAll.front()));
    if (NamedLikeRecordingOf(Request.Folder, Request.OutputPath)) {
        result.ErrorText = StrFormat("O arquivo de saída \"%s\" tem nome de gravação e está na pasta do gravador; "
                                     "escolha outro nome ou outra pasta.",
                                     Request.OutputPath.c_str());
        return result;
    }

    std::vector<TFolderEntry> entries;
    if (!ListRecordings(Request.Folder, entries, result.ErrorText))
        return result;

    // The segments that can reach into the range, measured. A name in a repeated hour names
    // two instants: the segment is put where the order of recording (the time the file was
    // last written, at its end) places it.
    std::vector<TClipSegment> segments;
    uint32_t rate = 0;
    int channels = 0;
    bool repeatedHour = false;
    std::map<std::string, int> kbpsOf;
    for (TFolderEntry& e : entries) {
        std::vector<TAbsSeconds> starts = InstantsOfLocal(e.Parsed.Stamp);
        // A time that the clocks skipped has no instant of its own; the file is still placed, at
        // the one FirstInstantOfLocal gives.
        if (starts.empty())
            starts.push_back(FirstInstantOfLocal(e.Parsed.Stamp));
        // Decides by name alone, before any file is opened. For a clip from 10:00 to 10:30, names
        // from 08:58 up to but not including 10:30 pass. A name with two instants passes if either
        // fits.
        if (std::none_of(starts.begin(), starts.end(), [&](TAbsSeconds s) { return s >= from - kLookBack && s < to; }))
            continue;
        // Asked before each candidate, since opening and measuring the files can take a while on
        // its own.
        if (StopWanted(Cancel)) {
            result.Outcome = TClipOutcome::Cancelled;
            return result;
        }
        if (!StatRecording(folder + e.Name, e))
            continue;
        TMp3SegmentReader reader;
        std::string error;
        if (!reader.Open(folder + e.Name, error)) {
            // One unreadable file does not end the extraction: it is left out of the segments, so
            // its time becomes a hole unless another segment covers it.
            result.Notes.push_back(StrFormat("%s não pôde ser lido e conta como falha: %s", e.Name.c_str(), error.c_str()));
            continue;
        }
        const TMp3SegmentInfo& info = reader.Info();
        TAbsSeconds start = starts.front();
        if (starts.size() > 1) {
            repeatedHour = true;
            // Each possible start plus the length predicts when the file was last written, and the
            // start with the nearest prediction wins. A file of 600 seconds named 01:30 and last
            // written at the second 01:40 is 0 seconds off for the second start and 3600 for the
            // first.
            const double length = info.Rate ? double(info.Frames) / info.Rate : 0;
            auto distance = [&](TAbsSeconds s) {
                return std::fabs(e.ModifiedAt - (double(s.time_since_epoch().count()) + length));
            };
            start = *std::min_element(starts.begin(), starts.end(),
                                      [&](TAbsSeconds a, TAbsSeconds b) { return distance(a) < distance(b); });
        }
        // Tested again because the start chosen may be the one of the two instants that lies
        // outside the range.
        if (start < from - kLookBack || start >= to)
            continue;
        // The first segment accepted sets the format, and the others must match it: the clip has
        // one rate and one channel count, and the plan counts its frames at that rate.
        if (rate == 0) {
            rate = info.Rate;
            channels = info.Channels;
        } else if (info.Rate != rate || info.Channels != channels) {
            result.ErrorText = StrFormat("Os segmentos do período têm formatos diferentes (%u Hz, %d canais em %s); "
                                         "extraia cada parte separadamente.",
                                         info.Rate, info.Channels, e.Name.c_str());
            return result;
        }
        // Kept by name because the sort below changes the positions in segments.
        kbpsOf[e.Name] = int(info.Kbps);
        segments.push_back({e.Name, start, e.Parsed.Suffix, info.Frames});
    }
    if (repeatedHour)
        result.Notes.push_back("Horário de verão: há gravações com nomes na hora que se repete; foram postas na ordem "
                               "em que foram gravadas.");
    // Sorted before planning, because the pieces refer to segments by index. The order must not
    // change from here on.
    SortClipSegments(segments);

    const TClipPlan plan = PlanClip(segments, rate, from, to);
    // A range that would hold nothing but silence ends here, before any output is created.
    if (plan.AudioFrames == 0) {
        result.Outcome = TClipOutcome::NoRecording;
        result.ErrorText = StrFormat("Não há gravação de %s a %s na pasta \"%s\".", FormatClipTime(Request.From).c_str(),
                                     FormatClipTime(Request.To).c_str(), Request.Folder.c_str());
        return result;
    }
    // The recorder's bit rate; without one, that of the first segment the clip takes.
    result.Kbps = Request.BitrateKbps;
    // The loop goes on past a segment whose own rate reads 0 and stops changing the value once it
    // is positive.
    for (const TClipPiece& p : plan.Pieces)
        if (result.Kbps <= 0 && p.Segment >= 0)
            result.Kbps = kbpsOf[segments[size_t(p.Segment)].Name];
    result.Rate = rate;
    result.SegmentsUsed = plan.SegmentsUsed;
    // Pieces come in clip order, so the first with a segment names FirstSegment and each later one
    // overwrites LastSegment.
    for (const TClipPiece& p : plan.Pieces)
        if (p.Segment >= 0) {
            if (result.FirstSegment.empty())
                result.FirstSegment = segments[size_t(p.Segment)].Name;
            result.LastSegment = segments[size_t(p.Segment)].Name;
        }
    // Times are whole seconds, widened outwards: at 44100 Hz a hole from 10.5 s to 12.5 s shows as
    // 10 to 13, while its length stays the exact 2.0 s.
    for (const TClipHole& h : plan.Holes)
        result.Holes.push_back(
            {LocalAtFrame(h.From, rate), LocalAtFrame(h.To + rate - 1, rate), double(h.To - h.From) / rate});
    if (Progress) {
        Progress->Done.store(0);
        Progress->Total.store(plan.TotalFrames);
    }

    // Checked ahead of the encoding, so that a missing folder is reported at once and not after
    // the work is done.
    struct stat outFolder{};
    if (::stat(ZORFolderOf(Request.OutputPath).c_str(), &outFolder) != 0 || !S_ISDIR(outFolder.st_mode)) {
        result.ErrorText = StrFormat("A pasta do arquivo de saída \"%s\" não existe.", Request.OutputPath.c_str());
        return result;
    }
    // One path for each segment in the same order, used or not, because a piece's Segment indexes
    // both lists.
    std::vector<std::string> paths;
    for (const TClipSegment& seg : segments)
        paths.push_back(folder + seg.Name);
    // A long clip is encoded in pieces at once where they join; else by one encoder.
    if (const int pieces = ClipPiecesFor(plan.TotalFrames, rate, Request.EncoderThreads); pieces >= 2) {
        std::vector<uint8_t> bytes;
        // The count before the attempt, so that notes added by an attempt that does not join can
        // be cut off again.
        const size_t notes = result.Notes.size();
        const TParallelSetup setup{Request.LibraryFolder, rate, channels, result.Kbps, pieces};
        switch (EncodeClipInPieces(plan, paths, setup, Progress, Cancel, bytes, result.ErrorText, result.Notes)) {
        case TParallelOutcome::Done:
            // The joined clip is whole in memory by now and goes to the output in one step,
            // without the partial file used further down.
            if (!ZORWriteFileAtomically(Request.OutputPath,
                                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                        0644)) {
                result.ErrorText = StrFormat("Não foi possível gravar \"%s\" (%s).", Request.OutputPath.c_str(),
                                             std::strerror(errno));
                return result;
            }
            // Sets the progress to its full value, whatever count the pieces had reached.
            if (Progress)
                Progress->Done.store(Progress->Total.load());
            result.Frames = plan.TotalFrames;
            result.Pieces = pieces;
            result.Outcome = TClipOutcome::Done;
            return result;
        case TParallelOutcome::Cancelled:
            result.Outcome = TClipOutcome::Cancelled;
            return result;
        case TParallelOutcome::Failed:
            return result;
        case TParallelOutcome::NoJoin:
            // Has to be empty again: EncodeDecodedClip puts the decoder's message in only when no
            // text is there.
            result.ErrorText.clear();
            result.Notes.resize(notes);  // the one encoder decodes it all again
            // The single encoder starts from the first frame, so the count starts over too;
            // otherwise the frames would be added twice.
            if (Progress) {
                Progress->Done.store(0);
                Progress->Total.store(plan.TotalFrames);
            }
            break;
        }
    }
    // The clip goes to a file beside the output and replaces it only once complete.
    const std::string partial = StrFormat("%s.%d.parcial", Request.OutputPath.c_str(), int(::getpid()));
    TClipEncoder encoder;
    // Begin refuses a path that already exists. From here on, a return before Finish succeeds
    // leaves no partial file, since the encoder's destructor removes it.
    if (!encoder.Begin(Request.LibraryFolder, partial, rate, channels, result.Kbps, result.ErrorText))
        return result;
    // The paths are moved into the decoder and are not to be used after this line.
    TClipDecoder decoder(plan, std::move(paths), channels, Cancel);
    const int64_t encoded = EncodeDecodedClip(decoder, encoder, channels, Progress, result.ErrorText, result.Notes);
    // The frame count alone decides success. A cancel that comes after the last frame was encoded
    // no longer matters, and the clip is finished as usual.
    if (encoded != plan.TotalFrames) {
        encoder.Abort();
        // A cancel is looked at first, because it ends the decoder without a message and would
        // otherwise be reported as a clip that stopped early.
        if (StopWanted(Cancel)) {
            result.Outcome = TClipOutcome::Cancelled;
        } else if (result.ErrorText.empty()) {
            result.ErrorText = "A extração terminou antes do fim do trecho.";
        }
        return result;
    }
    if (!encoder.Finish(result.ErrorText)) {
        encoder.Abort();
        return result;
    }
    // Both names are in the same folder, so the rename replaces an existing output in one step: a
    // reader sees the old file or the new one, never a part.
    if (::rename(partial.c_str(), Request.OutputPath.c_str()) != 0) {
        // The text is built before the unlink, which could change errno. The unlink is done here
        // because a finished encoder no longer removes its file.
        result.ErrorText = StrFormat("Não foi possível gravar \"%s\" (%s).", Request.OutputPath.c_str(), std::strerror(errno));
        ::unlink(partial.c_str());
        return result;
    }
    result.Frames = plan.TotalFrames;
    result.Pieces = 1;
    result.Outcome = TClipOutcome::Done;
    return result;
}

namespace {

// "01:02:03,456" (the environment's decimal separator).
std::string FormatDuration(int64_t Frames, uint32_t Rate)
{
    // Rounds to the nearest millisecond: 44123 frames at 44100 Hz are 1000.52 ms and give 1001,
    // shown as "00:00:01,001" with a decimal comma. Hours are not wrapped, so a clip of 100 hours
    // shows three digits.
    const int64_t ms = Rate ? (Frames * 1000 + Rate / 2) / Rate : 0;
    return StrFormat("%02lld:%02lld:%02lld%s%03lld", static_cast<long long>(ms / 3600000),
                     static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                     ZOREnvironmentDecimalSeparator().c_str(), static_cast<long long>(ms % 1000));
}

} // namespace

// Only a finished clip gets the full report. A cancelled one gives a single line without the
// notes; a failed or empty one gives the error text followed by the notes, which may explain it,
// such as files that could not be read.
std::vector<std::string> FormatClipSummary(const TClipRequest& Request, const TClipResult& Result)
{
    std::vector<std::string> lines;
    switch (Result.Outcome) {
    case TClipOutcome::Cancelled:
        lines.push_back("Extração cancelada; nenhum arquivo foi gravado.");
        return lines;
    case TClipOutcome::NoRecording:
    case TClipOutcome::Failed:
        lines.push_back(Result.ErrorText);
        for (const std::string& note : Result.Notes)
            lines.push_back(note);
        return lines;
    case TClipOutcome::Done:
        break;
    }
    lines.push_back("Trecho gravado em " + Request.OutputPath);
    lines.push_back(StrFormat("De %s a %s: duração %s (%lld amostras a %u Hz), %d kbit/s.",
                              FormatClipTime(Request.From).c_str(), FormatClipTime(Request.To).c_str(),
                              FormatDuration(Result.Frames, Result.Rate).c_str(), static_cast<long long>(Result.Frames),
                              Result.Rate, Result.Kbps));
    if (Result.SegmentsUsed == 1)
        lines.push_back("Segmento usado: 1 (" + Result.FirstSegment + ").");
    else
        lines.push_back(StrFormat("Segmentos usados: %d (de %s a %s).", Result.SegmentsUsed,
                                  Result.FirstSegment.c_str(), Result.LastSegment.c_str()));
    if (Result.Holes.empty()) {
        lines.push_back("Sem falhas de gravação no período.");
    } else {
        lines.push_back(StrFormat("Falhas de gravação (silêncio no lugar): %d", int(Result.Holes.size())));
        // The two times are the widened ones, so they can lie further apart than the seconds
        // beside them: a hole of 0.2 s still spans at least one second here.
        for (const TClipHoleTimes& h : Result.Holes)
            lines.push_back(StrFormat("  de %s a %s (%s s)", FormatClipTime(h.From).c_str(),
                                      FormatClipTime(h.To).c_str(), ZORFormatOneDecimal(h.Seconds).c_str()));
    }
    for (const std::string& note : Result.Notes)
        lines.push_back(note);
    return lines;
}
