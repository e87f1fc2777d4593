// The device and input lists the window mirrors: filled from the audio module with the
// configured names (ASCII case ignored, a later equal name wins), the saved device index as
// fall-back, then the default device, then the first; and the selection the next start uses.
#include "uControllerState.h"
#include "uZORStrings.h"

namespace {

constexpr uint32_t kNameChars = 512;

std::string NameFrom(const char16_t (&Buffer)[kNameChars + 1])
{
    return Utf16ToUtf8(WideToString(Buffer, kNameChars));
}

bool InRange(int32_t Item, size_t Count) { return Item >= 0 && static_cast<size_t>(Item) < Count; }

// Fills the input list of DeviceIndex; every input the module names is listed, whether it
// reports it enabled or not.
void FillInputs(TZORModules& Modules, TZORAudioList& Inputs, int32_t DeviceIndex,
                const std::string& WantedName)
{
    Inputs = {};
    int32_t match = -1;
    int32_t count = 0;
    if (DeviceIndex >= 0 && Modules.AudioGetInputCount && Modules.AudioGetInputInfo &&
        Modules.AudioGetInputCount(DeviceIndex, &count) == 0) {
        for (int32_t j = 0; j < count; ++j) {
            char16_t name[kNameChars + 1] = {};
            ZORBool enabled = ZOR_FALSE;
            if (Modules.AudioGetInputInfo(DeviceIndex, j, name, kNameChars, &enabled) != 0)
                continue;
            Inputs.Names.push_back(NameFrom(name));
            Inputs.Indices.push_back(j);
            if (!WantedName.empty() && SameTextAscii(WantedName, Inputs.Names.back()))
                match = static_cast<int32_t>(Inputs.Names.size()) - 1;
        }
    }
    if (match < 0 && !Inputs.Names.empty())
        match = 0;
    Inputs.Selected = match;
}

} // namespace

void TZORController::RefreshDeviceList(bool KeepSelection)
{
    TZORModules& m = F->Modules;
    if (!m.AudioGetDeviceCount)
        return;
    TZORAudioList& devices = F->Devices;
    const std::string wanted = KeepSelection && InRange(devices.Selected, devices.Names.size())
                                   ? devices.Names[static_cast<size_t>(devices.Selected)]
                                   : F->Config.AudioDeviceName;
    devices = {};
    int32_t match = -1;
    int32_t defaultItem = -1;
    int32_t count = 0;
    if (m.AudioGetDeviceCount(&count) == 0 && m.AudioGetDeviceInfo) {
        for (int32_t i = 0; i < count; ++i) {
            char16_t name[kNameChars + 1] = {};
            ZORBool enabled = ZOR_FALSE, isDefault = ZOR_FALSE;
            if (m.AudioGetDeviceInfo(i, name, kNameChars, &enabled, &isDefault) != 0 || !enabled)
                continue;
            devices.Names.push_back(NameFrom(name));
            devices.Indices.push_back(i);
            const auto item = static_cast<int32_t>(devices.Names.size()) - 1;
            if (!wanted.empty() && SameTextAscii(wanted, devices.Names.back()))
                match = item;
            if (isDefault && defaultItem < 0)
                defaultItem = item;
        }
    }
    const bool foundByName = match >= 0;
    if (match < 0 && F->Config.AudioDeviceFallbackIndex >= 0) {
        for (size_t k = 0; k < devices.Indices.size(); ++k)
            if (devices.Indices[k] == F->Config.AudioDeviceFallbackIndex) {
                match = static_cast<int32_t>(k);
                break;
            }
    }
    if (match < 0)
        match = defaultItem;
    if (match < 0 && !devices.Names.empty())
        match = 0;
    devices.Selected = match;
    F->LastSelectedDevItem = match;
    F->ConfiguredDeviceFound = foundByName;
    // While the start waits for the server, the configured device may still come.
    if (!KeepSelection && !F->WaitingForDevice)
        SayWhenTheConfiguredDeviceIsMissing(foundByName);

    if (match >= 0)
        FillInputs(m, F->Inputs, devices.Indices[static_cast<size_t>(match)], F->Config.AudioInputName);
    else
        F->Inputs = {};
    F->LastSelectedInpItem = F->Inputs.Selected;
    F->View.AudioListsChanged();
}

// Recording from another device than the configured one is said once, naming both, and again
// only when the device in use changes or after the configured one was found again.
void TZORController::SayWhenTheConfiguredDeviceIsMissing(bool FoundByName)
{
    const TZORAudioList& devices = F->Devices;
    const std::string& configured = F->Config.AudioDeviceName;
    if (configured.empty() || FoundByName || !InRange(devices.Selected, devices.Names.size())) {
        F->DeviceInsteadOfConfigured.clear();
        return;
    }
    const std::string& used = devices.Names[static_cast<size_t>(devices.Selected)];
    if (used == F->DeviceInsteadOfConfigured)
        return;
    F->DeviceInsteadOfConfigured = used;
    LogHistory("Dispositivo de áudio configurado não encontrado: \"" + configured + "\". Em uso: \"" + used +
               "\".");
}

void TZORController::RefreshInputList(int32_t DeviceIndex, const std::string& WantedName)
{
    FillInputs(F->Modules, F->Inputs, DeviceIndex, WantedName);
    F->LastSelectedInpItem = F->Inputs.Selected;
    F->View.AudioListsChanged();
}

bool TZORController::GetSelectedAudio(int32_t& DeviceIndex, int32_t& InputIndex,
                                      std::string& ErrorText) const
{
    DeviceIndex = -1;
    InputIndex = 0;
    ErrorText.clear();
    const TZORAudioList& devices = F->Devices;
    if (!InRange(devices.Selected, devices.Indices.size())) {
        ErrorText = "Nenhum dispositivo de áudio disponível ou selecionado.";
        return false;
    }
    DeviceIndex = devices.Indices[static_cast<size_t>(devices.Selected)];
    const TZORAudioList& inputs = F->Inputs;
    if (InRange(inputs.Selected, inputs.Indices.size()))
        InputIndex = inputs.Indices[static_cast<size_t>(inputs.Selected)];
    return true;
}

const TZORAudioList& TZORController::Devices() const { return F->Devices; }
const TZORAudioList& TZORController::Inputs() const { return F->Inputs; }

namespace {

// A list change while busy: the selection goes back to the last one and the user is told.
void RefuseWhileBusy(TZORAudioList& List, int32_t LastSelected, IZORMainView& View, IZORDialogs& Dialogs)
{
    List.Selected = LastSelected;
    View.AudioListsChanged();
    Dialogs.ShowAppMessage(kDeviceLockedText, TZORMsgKind::Warning, ZOR_MB_OK);
}

} // namespace

bool TZORController::SelectDevice(int32_t Item)
{
    if (F->Busy()) {
        RefuseWhileBusy(F->Devices, F->LastSelectedDevItem, F->View, F->Dialogs);
        return false;
    }
    StopAudioTest();
    F->Devices.Selected = Item;
    F->LastSelectedDevItem = Item;
    if (InRange(Item, F->Devices.Indices.size()))
        RefreshInputList(F->Devices.Indices[static_cast<size_t>(Item)], std::string());
    return true;
}

bool TZORController::SelectInput(int32_t Item)
{
    if (F->Busy()) {
        RefuseWhileBusy(F->Inputs, F->LastSelectedInpItem, F->View, F->Dialogs);
        return false;
    }
    StopAudioTest();
    F->Inputs.Selected = Item;
    F->LastSelectedInpItem = Item;
    return true;
}
