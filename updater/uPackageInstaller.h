// Installing an extracted package over the installation folder, with a backup of every
// file it overwrites and the restore of those backups when anything fails.
#pragma once

#include <chrono>
#include <string>

struct TInstallRequest {
    std::string Package;     // the ZIP file
    std::string InstallDir;  // no trailing "/"
    std::string WorkFolder;  // holds "Stage" and "Backup"
    // Pause between attempts at replacing a file.
    std::chrono::milliseconds RetryPause{250};
};

// Runs the installation. Returns an empty text on success (the working folders and the
// package are then removed), else the error text after the installation folder has been
// put back as it was: overwritten files restored, added files and folders removed. The
// working folders are removed after every outcome, except the backup folder when one of
// its files could not be put back; the package is kept after a failure.
std::string InstallPackage(const TInstallRequest& Request);
