// ZOR_Update: module identity and last error; the module's own exports follow in later work.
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

ZOR_DEFINE_MODULE_IDENTITY(ZORUpd, MODULE_ID_UPDATE, GLastError)
