// Keeps libgomp loaded for the whole life of each test process, for the tests that open and
// close the system module: Qt's libraries bring libgomp in with it, and libgomp's constructor
// allocates its settings for good. Once dlclose has unmapped libgomp, LeakSanitizer reports
// that block with a stack it can no longer name, which no suppression can match; mapped to
// the end, the block stays reachable. AddressSanitizer build only; the module itself is
// still opened and closed as before.
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

namespace {

__attribute__((constructor)) void KeepLibgompLoaded()
{
    dlopen("libgomp.so.1", RTLD_NOW | RTLD_NODELETE);
}

} // namespace
#endif
