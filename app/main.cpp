// ZORVigil program entry. The main window is not built yet: for now the program loads and
// checks the six modules from its own folder and reports what it found.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "uModuleLoader.h"

namespace {

std::string ProgramFolder()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return ".";
    std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

} // namespace

int main()
{
    const std::string folder = ProgramFolder();
    TZORModules modules;
    if (modules.LoadAll(folder)) {
        std::printf("ZOR Ravelo: os seis módulos foram carregados de %s.\n", folder.c_str());
    } else {
        std::printf("ZOR Ravelo: Módulo obrigatório ausente ou incompatível: %s\n",
                    modules.GetErrorSummary().c_str());
    }
    std::printf("A janela principal ainda não está disponível nesta versão.\n");
    return 0;
}
