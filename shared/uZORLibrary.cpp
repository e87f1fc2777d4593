// TZORLibrary: one owned dlopen handle, with the rule of what counts as a missing library.
#include "uZORLibrary.h"

#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>
#include <utility>

TZORLibrary::TZORLibrary(TZORLibrary&& Other) noexcept
    : FHandle(std::exchange(Other.FHandle, nullptr)),
      FLoadErrno(Other.FLoadErrno),
      FLoadError(std::move(Other.FLoadError))
{
}

TZORLibrary& TZORLibrary::operator=(TZORLibrary&& Other) noexcept
{
    if (this != &Other) {
        Close();
        FHandle = std::exchange(Other.FHandle, nullptr);
        FLoadErrno = Other.FLoadErrno;
        FLoadError = std::move(Other.FLoadError);
    }
    return *this;
}

TZORLibrary TZORLibrary::Adopt(void* Handle)
{
    TZORLibrary Library;
    Library.FHandle = Handle;
    return Library;
}

bool TZORLibrary::IsMissing(const std::string& Path)
{
    // A folder of that name is not the library: it counts as missing, not as a failed load.
    struct stat St;
    return stat(Path.c_str(), &St) != 0 || S_ISDIR(St.st_mode);
}

TZORLibraryOpen TZORLibrary::Open(const std::string& Path)
{
    Close();
    FLoadErrno = 0;
    FLoadError.clear();
    if (IsMissing(Path))
        return TZORLibraryOpen::Missing;
    // The message quotes the errno the failing call left, so nothing may run in between.
    errno = 0;
    FHandle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (FHandle == nullptr) {
        FLoadErrno = errno;
        const char* Why = dlerror();
        FLoadError = Why ? Why : "?";
        return TZORLibraryOpen::Failed;
    }
    return TZORLibraryOpen::Opened;
}

void TZORLibrary::Close()
{
    if (FHandle != nullptr)
        dlclose(std::exchange(FHandle, nullptr));
}

void* TZORLibrary::Release()
{
    return std::exchange(FHandle, nullptr);
}

void* TZORLibrary::Symbol(const char* Name) const
{
    return FHandle != nullptr ? dlsym(FHandle, Name) : nullptr;
}

std::string ZORJoinPath(std::string_view Folder, std::string_view FileName)
{
    std::string Path(Folder);
    if (Path.empty() || Path.back() != '/')
        Path += '/';
    Path += FileName;
    return Path;
}
