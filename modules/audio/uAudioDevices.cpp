// The audio module's device and input queries for the settings page, and the validation
// that proves a choice can capture before it is saved. Each holds the state lock for its
// whole work; when no capture runs, a device is opened only for the duration of the call.
#include "uAudioNames.h"
#include "uAudioState.h"
#include "uZORStrings.h"

namespace {

// Makes DeviceIndex the current record device for a query of its inputs, with the state
// lock held. During a capture only the capture's own device may be queried (it is already
// open, and opening any other would disturb the capture): ERR_AUDIO_CAPTURE_ACTIVE for
// another. Otherwise the device is opened into Device: ERR_AUDIO_DEVICE_INVALID when it
// cannot be, the library's error number still to be read. ERR_OK when the query may go on.
int32_t OpenForInputQuery(int32_t DeviceIndex, TOpenedDevice& Device)
{
    TAudioModuleState& s = *GAudio;
    if (IsCapturing(s.CaptureState.load()))
        return DeviceIndex == s.CurrentDeviceIndex ? ERR_OK : ERR_AUDIO_CAPTURE_ACTIVE;
    if (!s.Core.BASS_RecordInit(DeviceIndex))
        return ERR_AUDIO_DEVICE_INVALID;
    Device.Opened();
    return ERR_OK;
}

} // namespace

ZOR_EXPORT int32_t ZORAudio_GetDeviceCount(int32_t* Count)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (Count)
            *Count = 0;
        TAudioModuleState& s = *GAudio;
        std::lock_guard<std::mutex> lock(s.StateLock);
        if (!s.Initialized)
            return GLastError->Fail(ERR_NOT_INITIALIZED, kNotInitialized);
        int32_t n = 0;
        ZorBassDeviceInfo info{};
        while (s.Core.BASS_RecordGetDeviceInfo(static_cast<uint32_t>(n), &info))
            ++n;
        if (Count)
            *Count = n;
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_GetDeviceInfo(int32_t Index, char16_t* NameBuf, uint32_t MaxChars,
                                          ZORBool* IsEnabled, ZORBool* IsDefault)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (IsEnabled)
            *IsEnabled = ZOR_FALSE;
        if (IsDefault)
            *IsDefault = ZOR_FALSE;
        if (Index < 0)
            return GLastError->Fail(ERR_INVALID_PARAM, "Índice de dispositivo inválido.");
        TAudioModuleState& s = *GAudio;
        std::lock_guard<std::mutex> lock(s.StateLock);
        if (!s.Initialized)
            return GLastError->Fail(ERR_NOT_INITIALIZED, kNotInitialized);
        ZorBassDeviceInfo info{};
        if (!s.Core.BASS_RecordGetDeviceInfo(static_cast<uint32_t>(Index), &info))
            return GLastError->Fail(ERR_AUDIO_DEVICE_INVALID, "Dispositivo de áudio não encontrado.");
        if (IsEnabled)
            *IsEnabled = ZORBoolOf((info.flags & ZOR_BASS_DEVICE_ENABLED) != 0);
        if (IsDefault)
            *IsDefault = ZORBoolOf((info.flags & ZOR_BASS_DEVICE_DEFAULT) != 0);
        CopyToWideBuffer(DecodeDeviceName(info.name), NameBuf, MaxChars);
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_GetInputCount(int32_t DeviceIndex, int32_t* Count)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (Count)
            *Count = 0;
        if (DeviceIndex < 0)
            return GLastError->Fail(ERR_INVALID_PARAM, "Índice de dispositivo inválido.");
        TAudioModuleState& s = *GAudio;
        std::lock_guard<std::mutex> lock(s.StateLock);
        if (!s.Initialized)
            return GLastError->Fail(ERR_NOT_INITIALIZED, kNotInitialized);
        TOpenedDevice device(s.Core);
        const int32_t access = OpenForInputQuery(DeviceIndex, device);
        if (access == ERR_AUDIO_CAPTURE_ACTIVE)
            return GLastError->Fail(
                access, "Não é possível consultar entradas de outro dispositivo durante captura ativa.");
        if (access != ERR_OK)
            return GLastError->Fail(
                access, StrFormat("Dispositivo indisponível para consulta de entradas (BASS %d).",
                                  s.Core.BASS_ErrorGetCode()));
        int32_t n = 0;
        while (s.Core.BASS_RecordGetInputName(n) != nullptr)
            ++n;
        device.Release();
        // A device without named inputs still has its one default input.
        if (Count)
            *Count = n == 0 ? 1 : n;
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_GetInputInfo(int32_t DeviceIndex, int32_t InputIndex,
                                         char16_t* NameBuf, uint32_t MaxChars,
                                         ZORBool* IsEnabled)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (IsEnabled)
            *IsEnabled = ZOR_FALSE;
        if (DeviceIndex < 0 || InputIndex < 0)
            return GLastError->Fail(ERR_INVALID_PARAM, "Índice de entrada inválido.");
        TAudioModuleState& s = *GAudio;
        std::lock_guard<std::mutex> lock(s.StateLock);
        if (!s.Initialized)
            return GLastError->Fail(ERR_NOT_INITIALIZED, kNotInitialized);
        TOpenedDevice device(s.Core);
        const int32_t access = OpenForInputQuery(DeviceIndex, device);
        if (access == ERR_AUDIO_CAPTURE_ACTIVE)
            return GLastError->Fail(access, "Captura ativa em outro dispositivo.");
        if (access != ERR_OK)
            return GLastError->Fail(access, "Dispositivo indisponível.");
        const char* name = s.Core.BASS_RecordGetInputName(InputIndex);
        std::u16string text;
        bool enabled;
        if (name == nullptr) {
            if (InputIndex != 0)
                return GLastError->Fail(ERR_AUDIO_INPUT_INVALID, "Entrada de áudio não encontrada.");
            text = u"Entrada Padrão";
            enabled = true;
        } else {
            text = DecodeDeviceName(name);
            // The all-ones failure value has the "off" bit too, so a failure reads as off.
            float volume = 0.0f;
            enabled = (s.Core.BASS_RecordGetInput(InputIndex, &volume) & ZOR_BASS_INPUT_OFF) == 0;
        }
        device.Release();
        if (IsEnabled)
            *IsEnabled = ZORBoolOf(enabled);
        CopyToWideBuffer(text, NameBuf, MaxChars);
        GLastError->Clear();
        return ERR_OK;
    });
}

ZOR_EXPORT int32_t ZORAudio_ValidateDevice(int32_t DeviceIndex, int32_t InputIndex)
{
    return ZORGuarded(GLastError, [&]() -> int32_t {
        if (DeviceIndex < 0)
            return GLastError->Fail(ERR_AUDIO_DEVICE_INVALID, "Nenhum dispositivo de áudio selecionado.");
        TAudioModuleState& s = *GAudio;
        std::lock_guard<std::mutex> lock(s.StateLock);
        if (!s.Initialized)
            return GLastError->Fail(ERR_NOT_INITIALIZED, kNotInitialized);
        if (IsCapturing(s.CaptureState.load())) {
            // The running capture proves the current device; the last error stays as it is.
            if (DeviceIndex == s.CurrentDeviceIndex)
                return ERR_OK;
            return GLastError->Fail(
                ERR_AUDIO_CAPTURE_ACTIVE,
                "Para alterar o dispositivo de áudio, primeiro pare todas as gravações.");
        }
        static constexpr TCaptureDeviceTexts kTexts{
            "Dispositivo de áudio selecionado não existe.",
            "O dispositivo de áudio selecionado está desabilitado ou desconectado.",
            "Não foi possível inicializar o dispositivo de áudio (BASS %d).",
            "Entrada de captura selecionada é inválida para este dispositivo."};
        TOpenedDevice device(s.Core);
        ZorBassDeviceInfo info{};
        if (const int32_t rc = OpenCaptureDevice(DeviceIndex, InputIndex, kTexts, device, info);
            rc != ERR_OK)
            return rc;
        // A trial start without a callback proves the device delivers; nothing reaches
        // the PCM callback.
        const ZorBassHandle trial =
            s.Core.BASS_RecordStart(ZOR_PCM_SAMPLE_RATE, ZOR_PCM_CHANNELS, 0, nullptr, nullptr);
        if (trial == 0)
            return GLastError->Fail(
                ERR_AUDIO_CAPTURE_FAILED,
                StrFormat("A captura não está disponível neste dispositivo (BASS %d).",
                          s.Core.BASS_ErrorGetCode()));
        s.Core.BASS_ChannelStop(trial);
        device.Release();
        GLastError->Clear();
        return ERR_OK;
    });
}
