// Module events: the callbacks, which run on module threads and only post to the main
// window (the recorder's and the loudness record's detail texts travel as payloads the
// events own), and their handlers on the main thread - device loss and automatic restart,
// recorder file and error lines, detector alerts, the loudness record's failures.
#include "uAppWindowMessages.h"
#include "uControllerState.h"
#include "uZORFiles.h"
#include "uZORStrings.h"
#include "uZORWindowMessages.h"

std::atomic<ZORWindowHandle> MainFormHandle{0};

void AudioStatusCallback(int32_t EventCode, int32_t ErrorCode, const char16_t*, void*)
{
    const ZORWindowHandle window = MainFormHandle.load();
    if (window != 0)
        ZORPostWindowMessage(window, WM_ZOR_AUDIOSTATUS, static_cast<uint32_t>(EventCode), ErrorCode);
}

namespace {

// wParam of the recorder's and the loudness record's messages: slot in the high 16 bits.
uintptr_t SlotEventWParam(int32_t SlotIndex, int32_t EventCode)
{
    return (static_cast<uint32_t>(SlotIndex & 0xFFFF) << 16) | (static_cast<uint32_t>(EventCode) & 0xFFFFu);
}

void PostSlotEvent(uint32_t Msg, int32_t SlotIndex, int32_t EventCode, const char16_t* DetailText)
{
    const ZORWindowHandle window = MainFormHandle.load();
    if (window == 0)
        return;
    const uintptr_t wParam = SlotEventWParam(SlotIndex, EventCode);
    if (DetailText == nullptr)
        ZORPostWindowMessage(window, Msg, wParam, 0);
    else
        ZORPostWindowPayload(window, Msg, std::make_unique<std::u16string>(WideToString(DetailText)), wParam);
}

} // namespace

void RecorderEventCallback(int32_t SlotIndex, int32_t EventCode, int32_t, const char16_t* DetailText,
                           void* UserData)
{
    // The loudness record learns of the file before the window does, still on the writer's
    // thread: a stop's last closes reach it before the stop returns.
    if (const auto* router = static_cast<const TZORPcmRouter*>(UserData))
        if (const TLoudRecorderEventFn forward = router->LoudRecorderEvent.load(std::memory_order_acquire))
            forward(SlotIndex, EventCode, DetailText);
    PostSlotEvent(WM_ZOR_RECORDEREVENT, SlotIndex, EventCode, DetailText);
}

void LoudnessEventCallback(int32_t SlotIndex, int32_t EventCode, int32_t, const char16_t* DetailText, void*)
{
    PostSlotEvent(WM_ZOR_LOUDNESSEVENT, SlotIndex, EventCode, DetailText);
}

void DetectorEventCallback(int32_t EventCode, float, void*)
{
    const ZORWindowHandle window = MainFormHandle.load();
    if (window != 0)
        ZORPostWindowMessage(window, WM_ZOR_DETECTOREVENT, static_cast<uint32_t>(EventCode), 0);
}

bool DispatchModuleMessage(TZORController& Controller, const TZORWindowMessageEvent& Event)
{
    switch (Event.Msg()) {
    case WM_ZOR_AUDIOSTATUS:
        Controller.WMAudioStatus(static_cast<int32_t>(Event.WParam()), static_cast<int32_t>(Event.LParam()));
        return true;
    case WM_ZOR_RECORDEREVENT: {
        const std::u16string* detail = ZORWindowMessagePayload<std::u16string>(&Event);
        Controller.WMRecorderEvent(Event.WParam(), detail ? *detail : std::u16string());
        return true;
    }
    case WM_ZOR_DETECTOREVENT:
        Controller.WMDetectorEvent(static_cast<int32_t>(Event.WParam()));
        return true;
    case WM_ZOR_LOUDNESSEVENT: {
        const std::u16string* detail = ZORWindowMessagePayload<std::u16string>(&Event);
        Controller.WMLoudnessEvent(Event.WParam(), detail ? *detail : std::u16string());
        return true;
    }
    default:
        return false;
    }
}

void TZORController::WMAudioStatus(int32_t EventCode, int32_t ErrorCode)
{
    TZORModules& m = F->Modules;
    switch (EventCode) {
    case ZOR_AUDIO_EVENT_LOST:
        if (F->UserStoppedManually || !F->Loaded())
            return;
        F->SetRecordingActive(false);
        F->WaitingDeviceRestore = true;
        F->DetectorAlertActive = false;
        m.DetReset();
        // The audio module has stopped the capture and waits for the device; the recorders
        // finish and close their files here.
        m.RecStopAll(ZOR_STOP_REASON_DEVICE_LOST);
        F->StopLoudness();
        LogHistory("Dispositivo de áudio desconectado.");
        LogHistory("Arquivos em andamento finalizados.");
        ShowTrayNotification(ZOR_APP_CAPTION,
                             "Dispositivo de áudio desconectado. As gravações em andamento foram "
                             "finalizadas com segurança.",
                             ZOR_NOTIFY_ICON_WARNING);
        break;
    case ZOR_AUDIO_EVENT_RESTORED: {
        if (F->UserStoppedManually || !F->WaitingDeviceRestore || !F->Loaded())
            return;
        F->WaitingDeviceRestore = false;
        RefreshDeviceList(true);
        const TZORAudioList& inputs = F->Inputs;
        const int32_t input = inputs.Selected >= 0 && static_cast<size_t>(inputs.Selected) < inputs.Indices.size()
                                  ? inputs.Indices[static_cast<size_t>(inputs.Selected)]
                                  : 0;
        const auto failed = [this](const std::string& Line) {
            LogHistory(Line);
            F->View.UpdateControlStates();
            UpdateTrayState();
        };
        std::string e;
        if (!ApplyConfigToModules(F->Config, e))
            return failed("Falha ao reconfigurar gravadores após retorno do dispositivo: " + e);
        if (!F->StartLoudness(e))
            LogHistory("Registro de loudness não iniciado: " + e);
        if (m.RecStartAll(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, ZOR_PCM_BITS_PER_SAMPLE) != 0) {
            F->StopLoudness();
            return failed("Falha ao reiniciar gravadores: " + F->LastError(m.RecGetLastError));
        }
        m.DetReset();
        F->SetRecordingActive(true);
        // The device index the module found, which may differ from the one listed before.
        if (m.AudioStartCapture(ErrorCode, input, ZOR_FALSE) != 0) {
            F->SetRecordingActive(false);
            m.RecStopAll(ZOR_STOP_REASON_DEVICE_LOST);
            F->StopLoudness();
            return failed("Falha ao reiniciar captura após retorno do dispositivo: " +
                          F->LastError(m.AudioGetLastError));
        }
        LogHistory("Dispositivo de áudio restabelecido.");
        LogHistory("Gravações reiniciadas.");
        ShowTrayNotification(ZOR_APP_CAPTION,
                             "Dispositivo de áudio restabelecido. Gravações reiniciadas automaticamente.",
                             ZOR_NOTIFY_ICON_INFO);
        break;
    }
    case ZOR_AUDIO_EVENT_LOST_IN_TEST:
        if (!F->AudioTestActive())
            return;
        StopAudioTest();
        F->Box("O dispositivo de áudio foi desconectado durante o teste.", TZORMsgKind::Warning);
        return;
    default:
        return;
    }
    F->View.UpdateControlStates();
    UpdateTrayState();
    F->View.RefreshStatusDisplay();
}

void TZORController::WMRecorderEvent(uintptr_t WParam, const std::u16string& Detail)
{
    const auto w = static_cast<uint32_t>(WParam);
    const int n = static_cast<int>(w >> 16) + 1;
    const auto code = static_cast<int32_t>(w & 0xFFFFu);
    const std::string detail = Utf16ToUtf8(Detail);
    const uint32_t bit = n >= 1 && n <= 3 ? 1u << (n - 1) : 0u;
    switch (code) {
    case ZOR_REC_EVENT_FILE_CREATED:
        // The writer tries again by itself after a failure; its first new file ends it.
        if (F->FailedSlots & bit) {
            F->FailedSlots &= ~bit;
            LogHistory(StrFormat("REC %d: gravação retomada (%s).", n, ZORFileNameOf(detail).c_str()));
            UpdateTrayState();
        } else {
            LogHistory(StrFormat("REC %d: arquivo criado (%s).", n, ZORFileNameOf(detail).c_str()));
        }
        break;
    case ZOR_REC_EVENT_FILE_CLOSED:
        LogHistory(StrFormat("REC %d: arquivo finalizado (%s).", n, ZORFileNameOf(detail).c_str()));
        break;
    case ZOR_REC_EVENT_FATAL:
        LogHistory(StrFormat("REC %d: erro operacional - %s", n, detail.c_str()));
        // One balloon per failure: the writer's attempts after it say nothing until one works.
        F->FailedSlots |= bit;
        ShowTrayNotification(
            kAttentionTitle,
            StrFormat("REC %d: a gravação falhou; veja o histórico.", n),
            ZOR_NOTIFY_ICON_WARNING);
        UpdateTrayState();
        break;
    case ZOR_REC_EVENT_FILE_DISCARDED: // closed without a sample to decode (stopped right after its start): removed
        LogHistory(StrFormat("REC %d: arquivo sem áudio removido (%s).", n, ZORFileNameOf(detail).c_str()));
        break;
    case ZOR_REC_EVENT_DROPPED:
        LogHistory(StrFormat("REC %d: ATENÇÃO, perda de áudio - %s", n, detail.c_str()));
        ShowTrayNotification(
            kAttentionTitle,
            StrFormat("REC %d: áudio descartado porque o disco não acompanhou a gravação.", n),
            ZOR_NOTIFY_ICON_WARNING);
        break;
    default:
        break;
    }
}

void TZORController::WMDetectorEvent(int32_t EventCode)
{
    // Only while recording: an alert the capture thread posted just before a stop arrives
    // after it and must not be reported for an input nobody records.
    if (!F->Config.DetectorEnabled || !F->RecordingActive())
        return;
    switch (EventCode) {
    case ZOR_DET_EVENT_ALERT:
        F->DetectorAlertActive = true;
        LogHistory("Baixo nível de áudio detectado (sinal abaixo do limite configurado).");
        ShowTrayNotification(kAttentionTitle, "Baixo nível ou ausência de áudio detectado na entrada de captura.",
                             ZOR_NOTIFY_ICON_WARNING);
        UpdateTrayState();
        break;
    case ZOR_DET_EVENT_NORMAL:
        F->DetectorAlertActive = false;
        LogHistory("Nível de áudio normalizado.");
        ShowTrayNotification(ZOR_APP_CAPTION, "Nível de áudio normalizado na entrada de captura.", ZOR_NOTIFY_ICON_INFO);
        UpdateTrayState();
        break;
    default:
        break;
    }
}

void TZORController::WMLoudnessEvent(uintptr_t WParam, const std::u16string& Detail)
{
    const uint32_t code = static_cast<uint32_t>(WParam) & 0xFFFFu;
    const int n = static_cast<int>(static_cast<uint32_t>(WParam) >> 16) + 1;
    // Every event is its own line; a line that could not be written is also worth a balloon,
    // since the record is what a station shows a regulator.
    LogHistory(Utf16ToUtf8(Detail));
    if (code == static_cast<uint32_t>(ZOR_LOUD_EVENT_RECORD_FAILED))
        ShowTrayNotification(kAttentionTitle,
                             StrFormat("REC %d: o registro de loudness não pôde ser gravado.", n),
                             ZOR_NOTIFY_ICON_WARNING);
}
