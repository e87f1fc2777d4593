// A private environment for the window tests: HOME, XDG_CONFIG_HOME (the start-with-session
// entry lands there), XDG_RUNTIME_DIR (the single-instance names and the findable-window
// socket) and, unless a private desktop provides one, a session bus address that leads
// nowhere, all in one temporary folder removed at the end. Made in main(), before the
// application object; restores the previous values.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>

class TWindowTestEnv {
public:
    explicit TWindowTestEnv(bool KeepBus = false)
    {
        char tmpl[] = "/tmp/zor-window-env-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            std::abort();
        FRoot = tmpl;
        for (const char* sub : {"home", "config", "runtime"})
            ::mkdir((FRoot + "/" + sub).c_str(), 0700);
        Set("HOME", FRoot + "/home");
        Set("XDG_CONFIG_HOME", FRoot + "/config");
        Set("XDG_RUNTIME_DIR", FRoot + "/runtime");
        if (!KeepBus)
            Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + FRoot + "/no-bus");
    }
    ~TWindowTestEnv()
    {
        for (const auto& [name, value] : FSaved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(FRoot, ec);
    }
    TWindowTestEnv(const TWindowTestEnv&) = delete;
    TWindowTestEnv& operator=(const TWindowTestEnv&) = delete;

    const std::string& Root() const { return FRoot; }
    // The folder the start-with-session entry goes to.
    std::string AutostartFolder() const { return FRoot + "/config/autostart"; }

    void Set(const std::string& Name, const std::string& Value)
    {
        if (!FSaved.count(Name)) {
            const char* old = std::getenv(Name.c_str());
            FSaved[Name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(Name.c_str(), Value.c_str(), 1);
    }

private:
    std::string FRoot;
    std::map<std::string, std::optional<std::string>> FSaved;
};
