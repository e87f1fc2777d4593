// The audio test: a capture of the selected input in test mode, which only measures levels
// (nothing is recorded and the detector gets nothing), started and stopped from the
// "Áudio" page and ended by anything that needs the device or leaves the page.
#include "uControllerState.h"

void TZORController::BtnTestAudioClick()
{
    if (F->Busy()) {
        F->Box("Para testar o áudio, primeiro pare todas as gravações.", TZORMsgKind::Information);
        return;
    }
    if (F->AudioTestActive()) {
        StopAudioTest();
        return;
    }
    int32_t device = -1, input = 0;
    std::string e;
    if (!GetSelectedAudio(device, input, e)) {
        F->Box(e, TZORMsgKind::Warning);
        return;
    }
    TZORModules& m = F->Modules;
    if (!m.AudioStartCapture || m.AudioStartCapture(device, input, ZOR_TRUE) != 0) {
        F->Box("Não foi possível iniciar o teste de áudio:\r\n" + F->LastError(m.AudioGetLastError),
               TZORMsgKind::Error);
        return;
    }
    F->Router.AudioTest.store(true);
    F->View.AudioTestChanged(true);
}

void TZORController::StopAudioTest()
{
    if (!F->AudioTestActive())
        return;
    F->Router.AudioTest.store(false);
    if (F->Modules.AudioStopCapture)
        F->Modules.AudioStopCapture(ZOR_FALSE);
    F->View.AudioTestChanged(false);
}
