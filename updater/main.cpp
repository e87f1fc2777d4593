// ZORUpdater: waits for the main program to end, installs the downloaded package with a
// backup, restores the previous version when anything fails, and starts the main program
// again. Always ends with exit code 0; problems reach the user only as error boxes.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "uPackageInstaller.h"
#include "uProcessWait_linux.h"
#include "uUpdaterMessages.h"
#include "uUpdaterOptions.h"
#include "uZORFiles.h"
#include "uZORSpawn.h"
#include "uZORUserTemp.h"

namespace {

constexpr int kMainProgramWaitMs = 30000;
constexpr auto kPauseAfterWait = std::chrono::milliseconds(400);

const std::string kTitleTimeout = "ZOR Ravelo \u2014 Atualização";
const std::string kTextTimeout = "O ZOR Ravelo não encerrou a tempo para aplicar a atualização.";
const std::string kTitleFailed = "ZOR Ravelo \u2014 Erro na Atualização";
const std::string kTextFailed = "Falha ao instalar atualização. A versão anterior foi restaurada.";

void RestartMainProgram(const std::string& InstallDir, const std::string& ExeName)
{
    const std::string exe = InstallDir + "/" + ExeName;
    if (ZORIsRegularFile(exe))
        ZORSpawnDetached(exe, {}, InstallDir);
}

void Run(const std::vector<std::string>& Args)
{
    const pid_t pid = ParseProcessId(ReadOption(Args, "--pid"));
    const std::string package = ReadOption(Args, "--package");
    const std::string installDir = ZORWithoutTrailingSlashes(ReadOption(Args, "--installdir"));
    const std::string exeName = ReadOption(Args, "--exe");
    if (package.empty() || installDir.empty() || exeName.empty() || !ZORIsRegularFile(package))
        return;

    const TProcessWait waited = WaitForProcessEnd(pid, kMainProgramWaitMs);
    if (waited != TProcessWait::NotWaited)
        std::this_thread::sleep_for(kPauseAfterWait);
    if (waited == TProcessWait::TimedOut) {
        ShowUpdaterError(kTitleTimeout, kTextTimeout);
        return;
    }

    std::string error;
    TInstallRequest request;
    request.Package = package;
    request.InstallDir = installDir;
    if (!ZORUserTempSubfolder("ZORVigil_Update", request.WorkFolder, error))
        error = "Pasta de trabalho recusada: " + error;
    else
        error = InstallPackage(request);

    // The program goes back on the air before the box waits for someone to read it.
    RestartMainProgram(installDir, exeName);
    if (!error.empty())
        ShowUpdaterError(kTitleFailed, kTextFailed + "\r\n" + error);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (...) {
    }
    return 0;
}
