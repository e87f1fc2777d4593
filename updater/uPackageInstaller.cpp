// Stage, backup, install, restore. Each file is installed by writing a temporary file
// beside its target and renaming it over the target: a running program keeps its old
// file, and a target is never left half written.
#include "uPackageInstaller.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "uPackageNames.h"
#include "uZORFiles.h"
#include "uZipPackage.h"

namespace fs = std::filesystem;

namespace {

constexpr int kReplaceAttempts = 10;


mode_t PermissionsOf(const fs::path& Path)
{
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
}

bool Exists(const fs::path& Path)
{
    std::error_code ec;
    return fs::exists(Path, ec);
}

// Whether anything is at Path, a dangling link included.
bool Occupied(const fs::path& Path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(Path, ec));
}

void RemoveTree(const fs::path& Path)
{
    std::error_code ec;
    fs::remove_all(Path, ec);
}

// Every file under Stage as a relative path with "/" delimiters, sorted so that a package
// installs in the same order everywhere.
std::vector<std::string> ListFiles(const fs::path& Stage)
{
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Stage))
        if (e.is_regular_file())
            files.push_back(fs::relative(e.path(), Stage).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

struct TInstallRun {
    const TInstallRequest& Request;
    fs::path Stage, Backup, InstallDir;
    std::vector<std::string> BackedUp;
    // What the installation added to the installation folder, in the order of creation, so
    // that a rollback leaves the folder as it was and not a mix of two versions.
    std::vector<fs::path> CreatedFiles, CreatedFolders;

    // Creates Folder with its missing parents, noting each one it creates.
    bool MakeFolders(const fs::path& Folder)
    {
        std::vector<fs::path> missing;
        for (fs::path p = Folder; !p.empty() && !Occupied(p); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path())
                break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            std::error_code ec;
            if (!fs::create_directory(*it, ec) || ec)
                return false;
            CreatedFolders.push_back(*it);
        }
        std::error_code ec;
        return fs::is_directory(Folder, ec);
    }

    // Copies Source over Target, creating Target's folder; false when any step failed.
    bool ReplaceFile(const fs::path& Source, const fs::path& Target, mode_t Mode)
    {
        return MakeFolders(Target.parent_path()) && ZORReplaceWithCopy(Source.string(), Target.string(), Mode);
    }

    std::string InstallAll()
    {
        std::error_code ec;
        RemoveTree(Stage);
        RemoveTree(Backup);
        if (!fs::create_directory(Stage, ec) || !fs::create_directory(Backup, ec))
            return Stage.string() + ": " + (ec ? ec.message() : "já existe");

        if (std::string error = ExtractPackage(Request.Package, Stage.string()); !error.empty())
            return error;
        const std::vector<std::string> files = ListFiles(Stage);
        if (files.empty())
            return "Pacote de atualização vazio.";

        for (const std::string& rel : files) {
            if (IsNeverInstalled(rel))
                continue;
            const fs::path source = Stage / rel, target = InstallDir / rel, backup = Backup / rel;
            mode_t mode = PermissionsOf(source);
            if (Exists(target)) {
                // Keep the installed file runnable even when the package did not record modes.
                mode |= PermissionsOf(target) & 0111;
                fs::create_directories(backup.parent_path(), ec);
                if (ec || !fs::copy_file(target, backup, fs::copy_options::overwrite_existing, ec) || ec)
                    return "Falha ao criar backup de " + rel;
                BackedUp.push_back(rel);
            } else if (!Occupied(target)) {
                CreatedFiles.push_back(target);
            }
            bool replaced = false;
            for (int attempt = 0; attempt < kReplaceAttempts && !replaced; ++attempt) {
                replaced = ReplaceFile(source, target, mode);
                if (!replaced)
                    std::this_thread::sleep_for(Request.RetryPause);
            }
            if (!replaced)
                return "Não foi possível substituir o arquivo " + rel;
        }
        return {};
    }

    // Puts the installation folder back as it was: every overwritten file from its backup,
    // and every file and folder the installation added removed again (newest first, a
    // folder only when it is empty). False when a backup could not be put back: the backup
    // folder then holds the only copy of that file.
    bool RollBack()
    {
        bool restored = true;
        for (const std::string& rel : BackedUp) {
            const fs::path backup = Backup / rel;
            if (Exists(backup) && !ReplaceFile(backup, InstallDir / rel, PermissionsOf(backup)))
                restored = false;
        }
        std::error_code ec;
        for (auto it = CreatedFiles.rbegin(); it != CreatedFiles.rend(); ++it)
            fs::remove(*it, ec);
        for (auto it = CreatedFolders.rbegin(); it != CreatedFolders.rend(); ++it)
            fs::remove(*it, ec);
        return restored;
    }
};

} // namespace

std::string InstallPackage(const TInstallRequest& Request)
{
    TInstallRun run{Request, fs::path(Request.WorkFolder) / "Stage",
                    fs::path(Request.WorkFolder) / "Backup", fs::path(Request.InstallDir), {}, {}, {}};
    std::string error;
    try {
        error = run.InstallAll();
    } catch (const std::exception& e) {
        error = e.what();
    }
    // The staging folder may hold up to the unpacking limit: it never stays behind.
    RemoveTree(run.Stage);
    if (!error.empty()) {
        if (run.RollBack())
            RemoveTree(run.Backup);
        return error;
    }
    RemoveTree(run.Backup);
    ::unlink(Request.Package.c_str());
    return {};
}
