// A tmpfs of a few bytes mounted on an existing empty folder, so that writes there run out of
// space for real (a full disk, not a simulated one); unmounted at destruction. Needs root
// (CAP_SYS_ADMIN): when the mount is refused, Mounted() is false and Error() says why, and
// the test skips with that text.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>

class TSmallFilesystem {
public:
    TSmallFilesystem(const std::string& Folder, size_t Bytes) : FFolder(Folder)
    {
        const std::string options = "size=" + std::to_string(Bytes) + ",mode=0755";
        FMounted = ::mount("zor-test", Folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!FMounted)
            FError = std::string("mount -t tmpfs on ") + Folder + ": " + std::strerror(errno);
    }
    ~TSmallFilesystem()
    {
        // Detached, so a descriptor still open somewhere cannot keep the test folder mounted.
        if (FMounted)
            ::umount2(FFolder.c_str(), MNT_DETACH);
    }
    TSmallFilesystem(const TSmallFilesystem&) = delete;
    TSmallFilesystem& operator=(const TSmallFilesystem&) = delete;
    bool Mounted() const { return FMounted; }
    const std::string& Error() const { return FError; }

private:
    std::string FFolder;
    bool FMounted = false;
    std::string FError;
};
