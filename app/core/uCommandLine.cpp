// The program's command-line flags; see uCommandLine.h.
#include "uCommandLine.h"

#include "uZORStrings.h"

bool HasCommandLineFlag(int argc, char** argv, std::string_view Flag)
{
    for (int i = 1; i < argc; ++i)
        if (SameTextAscii(argv[i], Flag))
            return true;
    return false;
}
