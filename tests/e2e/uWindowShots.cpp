// Window pictures and clicks through xdotool and ffmpeg (see uWindowShots.h).
#include "uWindowShots.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// The standard output of a command run by the shell; empty when it cannot run.
std::string Output(const std::string& Command)
{
    std::string out;
    // Only standard output is read here, so each command passed in redirects its own error stream,
    // to /dev/null or into the output.
    FILE* p = popen(Command.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Single quotes for the shell.
std::string Quoted(const std::string& Text)
{
    std::string q = "'";
    // A quote inside the text closes the string, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    for (const char c : Text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

TWindowGeometry FindVisibleWindow(const std::string& Title)
{
    TWindowGeometry g;
    std::istringstream ids(Output("xdotool search --onlyvisible --name " + Quoted("^" + Title + "$") + " 2>/dev/null"));
    // The search may print several ids, one a line; only the first is taken. With no match the
    // stream is empty and Id stays empty.
    if (!(ids >> g.Id))
        return g;
    // --shell prints WINDOW=, X=, Y=, WIDTH=, HEIGHT=, SCREEN= one a line.
    std::istringstream lines(Output("xdotool getwindowgeometry --shell " + g.Id + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            g.X = value;
        else if (key == "Y")
            g.Y = value;
        else if (key == "WIDTH")
            g.Width = value;
        else if (key == "HEIGHT")
            g.Height = value;
    }
    // A window that closed between the two xdotool calls yields no size. Clearing Id makes that
    // look like "not found", so callers need to test only Id.
    if (g.Width <= 0 || g.Height <= 0)
        g.Id.clear();
    return g;
}

std::string GrabWindow(const TWindowGeometry& Window, const std::filesystem::path& Png)
{
    const char* display = std::getenv("DISPLAY");
    if (Window.Id.empty() || !display)
        return "no window or no display";
    std::error_code ec;
    std::filesystem::create_directories(Png.parent_path(), ec);
    // With DISPLAY ":99" and a window at 10, 20 the input becomes ":99+10,20". The error stream is
    // merged into the output so that ffmpeg's own message ends up in the returned text.
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f x11grab -draw_mouse 0 -video_size " +
                            std::to_string(Window.Width) + "x" + std::to_string(Window.Height) + " -i " +
                            Quoted(std::string(display) + "+" + std::to_string(Window.X) + "," +
                                   std::to_string(Window.Y)) +
                            " -frames:v 1 -update 1 " + Quoted(Png.string()) + " 2>&1";
    const std::string out = Output(cmd);
    if (!std::filesystem::exists(Png, ec) || std::filesystem::file_size(Png, ec) == 0)
        return "ffmpeg wrote no picture: " + out;
    return "";
}

bool ClickInWindow(const TWindowGeometry& Window, int X, int Y)
{
    if (Window.Id.empty())
        return false;
    // --sync holds back the click until the pointer has moved; without it the click could land at
    // the old position.
    const std::string cmd = "xdotool mousemove --sync " + std::to_string(Window.X + X) + " " +
                            std::to_string(Window.Y + Y) + " click 1 >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}
