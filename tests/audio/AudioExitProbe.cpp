// Helper process of AudioConcurrencyTest: starts a capture on the tone source of the
// server named by PULSE_SERVER and ends the process without calling the shutdown, so that
// the module's unload has to stop everything. Exit status 0 when all went well.
#include <cstdlib>

#include "AudioModuleClient.h"
#include "PulseFixture.h"
#include "uZORStrings.h"

// Alive until the process ends: the capture thread still calls the PCM log while the exit
// unloads the module, so neither may be freed first (held here, not leaked).
static TAudioModule* module = nullptr;
static TPcmLog* pcm = nullptr;

int main()
{
    module = new TAudioModule();  // never closed: the process exit unloads it
    pcm = new TPcmLog();
    pcm->Attach(*module);
    const std::u16string tone = Utf8ToUtf16(TPulseFixture::ToneSourceDescription);
    int32_t device = -1;
    if (module->InitializeDefault() != ERR_OK ||
        !WaitUntil([&] { return (device = module->FindDevice(tone)) >= 0; }, 5000) ||
        module->AudioStartCapture(device, -1, 0) != ERR_OK ||
        !WaitUntil([&] { return pcm->Blocks > 0; }, 5000))
        return 2;
    return 0;
}
