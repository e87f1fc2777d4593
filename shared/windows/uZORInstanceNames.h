// Where the single-instance lock and the findable windows live: the naming rule that the
// process taking the lock, the second copy and the listening window all share. Plain POSIX,
// usable before any application object exists.
#pragma once

#include <string>
#include <string_view>

#include "uZORWindowMessages.h"

// File names inside that folder. Names are kept readable where they can be: letters, digits,
// '_' and '-' stay, every other byte of the UTF-8 name becomes %XX, so distinct names never
// share a file. A window class is compared without regard to the case of ASCII letters, so
// its name is folded to lower case first.
ZOR_WINDOWS_API std::string ZORInstanceLockFileName(std::u16string_view MutexName);
ZOR_WINDOWS_API std::string ZORWindowSocketFileName(std::u16string_view WindowClassName);

// Full paths (the private per-user folder of uZORUserTemp.h + file name). A local socket path must fit in 107 bytes: a longer
// one uses a digest of the class name instead of the readable form. False with errno in Error
// when the folder is unusable or even the short form does not fit (ENAMETOOLONG).
ZOR_WINDOWS_API bool ZORInstanceLockPath(std::u16string_view MutexName, std::string& Path,
                                         int& Error);
ZOR_WINDOWS_API bool ZORWindowSocketPath(std::u16string_view WindowClassName, std::string& Path,
                                         int& Error);
