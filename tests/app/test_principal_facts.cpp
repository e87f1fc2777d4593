// The "Principal" page's facts and texts without a window: what the module events leave
// (last file, error reason until a new file, alert time, device loss time) and the lines the
// page shows from them, as tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "uPrincipalFacts.h"
#include "uZORContracts.h"

namespace {

TZORModuleEvent Rec(int32_t Slot, int32_t Event, std::string Detail = {})
{
    return {TZORModuleEvent::TSource::Recorder, Slot, Event, 0, std::move(Detail)};
}

TZORModuleEvent Of(TZORModuleEvent::TSource Source, int32_t Event)
{
    return {Source, -1, Event, 0, {}};
}

// 2 January 2026 14:06:00 in the local time zone.
std::time_t At(int Day, int Hour, int Min, int Sec)
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = Day;
    t.tm_hour = Hour;
    t.tm_min = Min;
    t.tm_sec = Sec;
    // -1 lets mktime work out whether daylight time applies. The texts are expected in the same
    // local zone, so the clock times hold wherever the test runs.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

} // namespace

// One object takes the events in turn, so each block starts from what the earlier ones left.
// Observe gets two clocks: milliseconds, which time the alert, and calendar time, which stamps a
// closed file or a lost device. The generation grows when a fact changes and stays put otherwise.
TEST(PrincipalFacts, WhatTheEventsLeave)
{
    TZORPrincipalFacts f;
    const uint64_t g0 = f.Generation();
    f.Observe(Rec(1, ZOR_REC_EVENT_FILE_CLOSED, "/g/REC2/2026-01-02_14-05-00.mp3"), 100, At(2, 14, 6, 0));
    EXPECT_EQ(f.Slot(1).LastFile, "2026-01-02_14-05-00.mp3");
    EXPECT_EQ(f.Slot(1).LastClosed, At(2, 14, 6, 0));
    EXPECT_GT(f.Generation(), g0);

    // An error stays until the recorder makes a new file; a closed file does not clear it.
    f.Observe(Rec(0, ZOR_REC_EVENT_FATAL, "Falha ao gravar arquivo MP3 (erro 28: sem espaço livre no disco)."), 0, 0);
    f.Observe(Rec(0, ZOR_REC_EVENT_FILE_CLOSED, "/g/REC1/a.mp3"), 0, At(2, 14, 7, 0));
    EXPECT_EQ(f.Slot(0).Error, "Falha ao gravar arquivo MP3 (erro 28: sem espaço livre no disco).");
    EXPECT_EQ(f.Slot(0).LastFile, "a.mp3");
    f.Observe(Rec(0, ZOR_REC_EVENT_FILE_CREATED, "/g/REC1/b.mp3"), 0, 0);
    EXPECT_EQ(f.Slot(0).Error, "");
    EXPECT_EQ(f.Slot(0).LastFile, "a.mp3") << "created is not written";

    // Events that say nothing new change nothing.
    const uint64_t g1 = f.Generation();
    f.Observe(Rec(2, ZOR_REC_EVENT_DROPPED, "x"), 0, 0);
    f.Observe(Rec(5, ZOR_REC_EVENT_FATAL, "x"), 0, 0);
    f.Observe(Of(TZORModuleEvent::TSource::Audio, ZOR_AUDIO_EVENT_STARTED), 0, 0);
    // Slot 5 lies outside the three recorders, so even a fatal error there must be ignored and not
    // used as an index.
    EXPECT_EQ(f.Generation(), g1);

    // -1 means no alert, which leaves 0 free as a time on the millisecond clock; DeviceLostAt uses
    // 0 for none.
    EXPECT_EQ(f.AlertSinceMs(), -1);
    f.Observe(Of(TZORModuleEvent::TSource::Detector, ZOR_DET_EVENT_ALERT), 5000, 0);
    EXPECT_EQ(f.AlertSinceMs(), 5000);
    f.Observe(Of(TZORModuleEvent::TSource::Detector, ZOR_DET_EVENT_NORMAL), 9000, 0);
    EXPECT_EQ(f.AlertSinceMs(), -1);

    f.Observe(Of(TZORModuleEvent::TSource::Audio, ZOR_AUDIO_EVENT_LOST), 0, At(2, 14, 2, 10));
    EXPECT_EQ(f.DeviceLostAt(), At(2, 14, 2, 10));
    f.Observe(Of(TZORModuleEvent::TSource::Audio, ZOR_AUDIO_EVENT_RESTORED), 0, At(2, 14, 3, 0));
    EXPECT_EQ(f.DeviceLostAt(), 0);
}

// ElapsedText shows at most two units and cuts the rest: 7500 s is 2 h 5 min, and from an hour on
// the seconds are gone. A negative time reads 0 s.
TEST(PrincipalFacts, AlertAndLastFileLines)
{
    const struct {
        int64_t Seconds;
        const char* Text;
    } elapsed[] = {{0, "0 s"}, {45, "45 s"}, {60, "1 min 0 s"}, {80, "1 min 20 s"}, {3599, "59 min 59 s"},
                   {3600, "1 h 0 min"}, {7500, "2 h 5 min"}, {-3, "0 s"}};
    for (const auto& e : elapsed)
        EXPECT_EQ(ElapsedText(e.Seconds), e.Text) << e.Seconds;
    // The level has been low since the tolerance before the alert.
    EXPECT_EQ(AlertLineText(70'400, 10), "Baixo nível de áudio há 1 min 20 s");
    // The first argument is in milliseconds, the second in seconds. Above, 70400 ms and 10 s make
    // 1 min 20 s; here the alert has just begun, so only the 5 s of tolerance show.
    EXPECT_EQ(AlertLineText(0, 5), "Baixo nível de áudio há 5 s");

    TZORSlotFacts facts;
    EXPECT_EQ(LastFileText(facts, At(2, 15, 0, 0)), "") << "no file yet";
    facts.LastFile = "2026-01-02_14-05-00.mp3";
    facts.LastClosed = At(2, 14, 6, 0);
    EXPECT_EQ(LastFileText(facts, At(2, 23, 59, 0)), "Último: 2026-01-02_14-05-00.mp3\nfechado às 14:06:00");
    // The date appears once the calendar day differs, not after 24 hours: only 9 h 55 min lie
    // between 14:06 and 00:01.
    EXPECT_EQ(LastFileText(facts, At(3, 0, 1, 0)),
              "Último: 2026-01-02_14-05-00.mp3\nfechado em 02/01 às 14:06:00");
}

// An error is explained from the slot's facts, a wait from its flag, and a recorder left
// unconfigured from the problem text. Of these only an error sets the note's Error. REC 3 when not
// enabled stays silent even during a wait, whereas REC 1 gets its note with Enabled false.
TEST(PrincipalFacts, WhyARecorderPanelReadsWhatItReads)
{
    TZORSlotFacts failed;
    failed.Error = "Falha ao gravar arquivo MP3 \"/g/a.mp3\" (erro 28: sem espaço livre no disco).";
    const TZORSlotFacts none;
    // One problem a line, split by CR LF. REC 2 gets the line that starts with its own name,
    // without that prefix; REC 1 has no line of its own and gets the first one with the prefix
    // kept, which shows whose problem it is.
    const std::string problems = "REC 2: pasta de destino não configurada.\r\nNenhum dispositivo de áudio disponível.";
    const struct {
        const char* What;
        int Slot;
        bool Enabled;
        int32_t State;
        bool Waiting, Busy;
        const TZORSlotFacts& Facts;
        std::string Problem;
        TZORSlotNote Note;
    } cases[] = {
        {"an error keeps its reason, with the file's name for its path", 1, true, ZOR_REC_STATE_ERROR, false, true,
         failed, "", {"Motivo: Falha ao gravar arquivo MP3 \"a.mp3\" (erro 28: sem espaço livre no disco).", true}},
        {"an error without a reason", 0, true, ZOR_REC_STATE_ERROR, false, true, none, "",
         {"Motivo: veja o histórico.", true}},
        {"recording", 0, true, ZOR_REC_STATE_RECORDING, false, true, none, "", {}},
        {"waiting for the device", 2, true, ZOR_REC_STATE_STOPPED, true, true, none, "",
         {"Aguardando o dispositivo de áudio voltar; a gravação recomeça sozinha.", false}},
        {"a disabled recorder says nothing", 2, false, ZOR_REC_STATE_DISABLED, true, true, none, problems, {}},
        {"left unconfigured: its own line", 1, true, ZOR_REC_STATE_DISABLED, false, false, none, problems,
         {"Não grava: pasta de destino não configurada.", false}},
        {"left unconfigured by another's line", 0, false, ZOR_REC_STATE_DISABLED, false, false, none, problems,
         {"Não grava: REC 2: pasta de destino não configurada.", false}},
        {"stopped after a good start", 0, true, ZOR_REC_STATE_STOPPED, false, false, none, "", {}},
    };
    for (const auto& c : cases) {
        const TZORSlotNote n = SlotNoteFor(c.Slot, c.Enabled, c.State, c.Waiting, c.Busy, c.Facts, c.Problem);
        EXPECT_EQ(n.Text, c.Note.Text) << c.What;
        EXPECT_EQ(n.Error, c.Note.Error) << c.What;
    }
    // The start waits for the sound server (started after the program).
    EXPECT_EQ(SlotNoteFor(0, true, ZOR_REC_STATE_DISABLED, false, false, none, "", true).Text,
              "Aguardando o servidor de som e o dispositivo de áudio; a gravação começa sozinha.");
    // A recorder that is not enabled does not wait for the start, so the last argument changes
    // nothing for it.
    EXPECT_EQ(SlotNoteFor(2, false, ZOR_REC_STATE_DISABLED, false, false, none, "", true).Text, "");
}

// With no device name, the last flag decides between announcing the wait for the sound server and
// saying that no device is available. Names are compared without regard to case: "placa usb"
// matches "Placa USB", so the remark about the configured device is left out. A loss time of 0
// means unknown and drops the disconnection time from the line.
TEST(PrincipalFacts, TheDeviceLine)
{
    const struct {
        TZORDeviceLineInput In;
        std::string Text;
    } cases[] = {
        {{"Placa USB", "Linha", "Placa USB", true, false, 0}, "Dispositivo em uso: Placa USB \u00B7 Entrada: Linha"},
        {{"placa usb", "", "Placa USB", true, false, 0}, "Dispositivo em uso: placa usb"},
        {{"Microfone interno", "Padrão", "Placa USB", true, false, 0},
         "Dispositivo em uso: Microfone interno \u00B7 Entrada: Padrão (o configurado, \"Placa USB\", não foi "
         "encontrado)"},
        {{"Placa USB", "Linha", "", false, false, 0}, "Dispositivo: Placa USB \u00B7 Entrada: Linha"},
        {{"", "", "Placa USB", false, false, 0}, "Nenhum dispositivo de áudio disponível."},
        {{"Placa USB", "Linha", "Placa USB", false, true, At(2, 14, 2, 10)},
         "Aguardando o dispositivo \"Placa USB\" voltar (desconectado às 14:02:10); as gravações recomeçam "
         "sozinhas."},
        {{"Placa USB", "Linha", "Placa USB", false, true, 0},
         "Aguardando o dispositivo \"Placa USB\" voltar; as gravações recomeçam sozinhas."},
        {{"", "", "Placa USB", false, false, 0, true},
         "Aguardando o servidor de som e o dispositivo de áudio \"Placa USB\" para iniciar as gravações."},
        {{"", "", "", false, false, 0, true}, "Aguardando o servidor de som e o dispositivo de áudio para iniciar as gravações."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceLineText(c.In), c.Text);
}
