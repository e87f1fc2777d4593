// The "Principal" page's facts and texts; see uPrincipalFacts.h.
#include "uPrincipalFacts.h"

#include "uZORContracts.h"
#include "uZORFiles.h"
#include "uZORStrings.h"

namespace {

// Keeps what module events tell about the recorders, the alert and the capture device, and words
// it as Portuguese lines for the page. Observe writes that state and raises the generation when it
// took an event; the text functions keep nothing and build their lines from the facts and flags
// passed in. Clock times go through localtime_r, so they follow the local time zone and share no
// static buffer.
std::tm LocalTime(std::time_t When)
{
    std::tm local{};
    localtime_r(&When, &local);
    return local;
}

std::string ClockText(const std::tm& T)
{
    return StrFormat("%02d:%02d:%02d", T.tm_hour, T.tm_min, T.tm_sec);
}

// The line of Problem (CR LF separated) about recorder Slot without its "REC n: ", else the
// first line: a start refused for another recorder's folder stops this one too.
std::string ProblemFor(int Slot, const std::string& Problem)
{
    // Slots count from 0 and the messages from 1, so Slot 1 looks for "REC 2: ".
    const std::string prefix = "REC " + std::to_string(Slot + 1) + ": ";
    std::string first;
    size_t start = 0;
    while (start < Problem.size()) {
        size_t end = Problem.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = Problem.size();
        const std::string line = TrimBlanks(std::string_view(Problem).substr(start, end - start));
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
        // Blank lines, such as the one between CR and LF, trim to nothing and so never become the
        // fallback.
        if (first.empty())
            first = line;
        start = end + 1;
    }
    return first;
}

// Text with every quoted absolute path cut to its last part: a panel has room for the file's
// name, the history keeps the whole path.
std::string WithFileNames(const std::string& Text)
{
    std::string out;
    size_t at = 0;
    while (at < Text.size()) {
        const size_t open = Text.find("\"/", at);
        const size_t close = open == std::string::npos ? std::string::npos : Text.find('"', open + 1);
        // Without a further quoted path, or with its closing quote absent, the rest is copied as
        // it stands and the loop ends.
        if (close == std::string::npos) {
            out += Text.substr(at);
            break;
        }
        // The copy runs up to and including the opening quote, so "/srv/a.mp3" becomes "a.mp3"
        // with both quotes kept.
        out += Text.substr(at, open + 1 - at) + ZORFileNameOf(Text.substr(open + 1, close - open - 1)) + "\"";
        at = close + 1;
    }
    return out;
}

} // namespace

void TZORPrincipalFacts::Observe(const TZORModuleEvent& Event, int64_t NowMs, std::time_t WallNow)
{
    switch (Event.Source) {
    case TZORModuleEvent::TSource::Recorder: {
        if (Event.Slot < 0 || Event.Slot > 2)
            return;
        TZORSlotFacts& slot = FSlots[Event.Slot];
        if (Event.Event == ZOR_REC_EVENT_FILE_CLOSED) {
            slot.LastFile = ZORFileNameOf(Event.Detail);
            slot.LastClosed = WallNow;
        } else if (Event.Event == ZOR_REC_EVENT_FILE_CREATED) {
            slot.Error.clear(); // it records again
        } else if (Event.Event == ZOR_REC_EVENT_FATAL) {
            slot.Error = Event.Detail;
        } else {
            // Returning here skips the increment at the end, so an event the page does not use
            // makes no new generation.
            return;
        }
        break;
    }
    case TZORModuleEvent::TSource::Detector:
        if (Event.Event == ZOR_DET_EVENT_ALERT)
            FAlertSinceMs = NowMs;
        else if (Event.Event == ZOR_DET_EVENT_NORMAL)
            FAlertSinceMs = -1;
        else
            return;
        break;
    case TZORModuleEvent::TSource::Audio:
        if (Event.Event == ZOR_AUDIO_EVENT_LOST)
            FDeviceLostAt = WallNow;
        else if (Event.Event == ZOR_AUDIO_EVENT_RESTORED)
            FDeviceLostAt = 0;
        else
            return;
        break;
    default:
        return; // the loudness record's events tell the page nothing it shows here
    }
    ++FGeneration;
}

std::string ElapsedText(int64_t Seconds)
{
    if (Seconds < 0)
        Seconds = 0;
    if (Seconds < 60)
        return StrFormat("%lld s", static_cast<long long>(Seconds));
    // 80 s gives "1 min 20 s"; from an hour on the seconds are dropped, so 7530 s gives "2 h 5
    // min".
    if (Seconds < 3600)
        return StrFormat("%lld min %lld s", static_cast<long long>(Seconds / 60), static_cast<long long>(Seconds % 60));
    return StrFormat("%lld h %lld min", static_cast<long long>(Seconds / 3600),
                     static_cast<long long>(Seconds % 3600 / 60));
}

std::string AlertLineText(int64_t SinceAlertMs, int32_t ToleranceSeconds)
{
    // Milliseconds are cut to whole seconds first: 15900 ms after the alert with a tolerance of 5
    // gives 15 + 5, "20 s".
    return "Baixo nível de áudio há " + ElapsedText(SinceAlertMs / 1000 + ToleranceSeconds);
}

std::string LastFileText(const TZORSlotFacts& Facts, std::time_t Now)
{
    if (Facts.LastFile.empty())
        return {};
    const std::tm closed = LocalTime(Facts.LastClosed);
    const std::tm today = LocalTime(Now);
    // Year and day of year must both match, else a file closed on this day a year ago would read
    // as today's; tm_mon starts at 0, hence the + 1.
    const std::string when = closed.tm_year == today.tm_year && closed.tm_yday == today.tm_yday
                                 ? "às " + ClockText(closed)
                                 : StrFormat("em %02d/%02d às ", closed.tm_mday, closed.tm_mon + 1) + ClockText(closed);
    return "Último: " + Facts.LastFile + "\nfechado " + when;
}

TZORSlotNote SlotNoteFor(int Slot, bool Enabled, int32_t State, bool WaitingDevice, bool Busy,
                         const TZORSlotFacts& Facts, const std::string& StartProblem, bool WaitingFirstDevice)
{
    // The order ranks the reasons: a slot in error says so even when disabled, and waiting for a
    // device comes before a start problem.
    if (State == ZOR_REC_STATE_ERROR)
        return {"Motivo: " + (Facts.Error.empty() ? std::string("veja o histórico.") : WithFileNames(Facts.Error)),
                true};
    // Slot 0 records whatever its Enabled flag says, as RecorderConfigFor also has it.
    const bool records = Slot == 0 || Enabled;
    if (!records)
        return {};
    if (WaitingDevice)
        return {"Aguardando o dispositivo de áudio voltar; a gravação recomeça sozinha.", false};
    if (WaitingFirstDevice)
        return {"Aguardando o servidor de som e o dispositivo de áudio; a gravação começa sozinha.", false};
    if (!Busy && !StartProblem.empty())
        return {"Não grava: " + ProblemFor(Slot, StartProblem), false};
    return {};
}

std::string DeviceLineText(const TZORDeviceLineInput& In)
{
    if (In.Waiting) {
        std::string line = "Aguardando o dispositivo \"" + In.Selected + "\" voltar";
        // With LostAt 0 there is no time of loss to tell, so the clock part is left out.
        if (In.LostAt != 0)
            line += " (desconectado às " + ClockText(LocalTime(In.LostAt)) + ")";
        return line + "; as gravações recomeçam sozinhas.";
    }
    if (In.WaitingFirstDevice)
        return "Aguardando o servidor de som e o dispositivo de áudio" +
               (In.Configured.empty() ? std::string() : " \"" + In.Configured + "\"") +
               " para iniciar as gravações.";
    if (In.Selected.empty())
        return "Nenhum dispositivo de áudio disponível.";
    std::string line = (In.Recording ? "Dispositivo em uso: " : "Dispositivo: ") + In.Selected;
    if (!In.SelectedInput.empty())
        line += " \u00B7 Entrada: " + In.SelectedInput;
    // A device is selected here although the settings name another, so the line also tells which
    // one was not found.
    if (!In.Configured.empty() && !SameTextAscii(In.Configured, In.Selected))
        line += " (o configurado, \"" + In.Configured + "\", não foi encontrado)";
    return line;
}
