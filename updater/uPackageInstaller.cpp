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


// Copies Source over Target (creating Target's folder); false when any step failed.
bool ReplaceFile(const fs::path& Source, const fs::path& Target, mode_t Mode)
{
    std::error_code ec;
    fs::create_directories(Target.parent_path(), ec);
    return !ec && ZORReplaceWithCopy(Source.string(), Target.string(), Mode);
}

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

    void RestoreBackups()
    {
        for (const std::string& rel : BackedUp) {
            const fs::path backup = Backup / rel;
            if (Exists(backup))
                ReplaceFile(backup, InstallDir / rel, PermissionsOf(backup));
        }
    }
};

} // namespace

std::string InstallPackage(const TInstallRequest& Request)
{
    TInstallRun run{Request, fs::path(Request.WorkFolder) / "Stage",
                    fs::path(Request.WorkFolder) / "Backup", fs::path(Request.InstallDir), {}};
    std::string error;
    try {
        error = run.InstallAll();
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) {
        run.RestoreBackups();
        return error;
    }
    RemoveTree(run.Stage);
    RemoveTree(run.Backup);
    ::unlink(Request.Package.c_str());
    return {};
}
