// LC_ALL set for one scope and put back after it, for tests of texts that take the
// environment's decimal separator (the program reads LC_ALL / LC_NUMERIC / LANG at each call).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class TLocaleEnv {
public:
    explicit TLocaleEnv(const char* Value)
    {
        if (const char* old = std::getenv("LC_ALL"))
            FOld = old;
        setenv("LC_ALL", Value, 1);
    }
    ~TLocaleEnv()
    {
        if (FOld)
            setenv("LC_ALL", FOld->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    TLocaleEnv(const TLocaleEnv&) = delete;
    TLocaleEnv& operator=(const TLocaleEnv&) = delete;

private:
    std::optional<std::string> FOld;
};
