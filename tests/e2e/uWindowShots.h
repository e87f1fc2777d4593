// Pictures and clicks on the test's X display through the desktop tools (xdotool, ffmpeg),
// for tests that drive a program they did not build the window of in-process.
#pragma once

#include <filesystem>
#include <string>

struct TWindowGeometry {
    std::string Id;   // X window id, empty when no window was found
    int X = 0, Y = 0; // top-left corner on the screen
    int Width = 0, Height = 0;
};

// The first visible window whose title is exactly Title on $DISPLAY.
TWindowGeometry FindVisibleWindow(const std::string& Title);
// Saves the screen area of Window as a PNG (ffmpeg x11grab); empty when saved, else why not.
std::string GrabWindow(const TWindowGeometry& Window, const std::filesystem::path& Png);
// A left click at (X, Y) inside Window (relative to its top-left corner).
bool ClickInWindow(const TWindowGeometry& Window, int X, int Y);
