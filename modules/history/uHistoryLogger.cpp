// ZOR_History: module identity and last error; the module's own exports follow in later work.
#include "uZORModule.h"

namespace {
TZORLastErrorHolder* GLastError = nullptr;

__attribute__((constructor)) void ModuleLoad() { GLastError = new TZORLastErrorHolder(); }

__attribute__((destructor)) void ModuleUnload()
{
    delete GLastError;
    GLastError = nullptr;
}
} // namespace

ZOR_DEFINE_MODULE_IDENTITY(ZORHist, MODULE_ID_HISTORY, GLastError)
