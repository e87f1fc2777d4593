// What the controller asks of the window. The controller keeps the state and talks to the
// modules; the window only mirrors that state into its controls when asked. A window-less
// run implements it with nothing to draw.
#pragma once

class IZORMainView {
public:
    virtual ~IZORMainView() = default;
    // FConfig into the settings controls and the recorder panels.
    virtual void ShowConfigInControls() = 0;
    // Start / Stop / Test buttons from the controller's state.
    virtual void UpdateControlStates() = 0;
    // The three recorder panels (status, counter, meta) from the recorder module.
    virtual void RefreshStatusDisplay() = 0;
    // The level bars and dBFS labels from the audio module.
    virtual void RefreshLevelMeters() = 0;
    // The device and input model was refilled or its selection changed: mirror it into the
    // two lists without firing their change handlers.
    virtual void AudioListsChanged() = 0;
    // Makes "Principal" the active page when another one is.
    virtual void ShowMainPage() = 0;
    // Test button caption, test state label and, when stopped, the test bars at 0.
    virtual void AudioTestChanged(bool Running) = 0;
    // Starts the 100 ms refresh timer (once the modules are initialised).
    virtual void StartRefreshTimer() = 0;
    // Hides to the tray (or minimises when no tray exists).
    virtual void HideToTray() = 0;
};
