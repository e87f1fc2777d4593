// The program's own version, given by the build (ZOR_VERSION_MAJOR/MINOR/PATCH); see
// uZORVersion.h.
#include "uZORVersion.h"

#if !defined(ZOR_VERSION_MAJOR) || !defined(ZOR_VERSION_MINOR) || !defined(ZOR_VERSION_PATCH)
#error "the build passes ZOR_VERSION_MAJOR, ZOR_VERSION_MINOR and ZOR_VERSION_PATCH"
#endif

#define ZOR_VERSION_TEXT(X) #X
#define ZOR_VERSION_STRING(X) ZOR_VERSION_TEXT(X)

const uint16_t kZORVersionMajor = ZOR_VERSION_MAJOR;
const uint16_t kZORVersionMinor = ZOR_VERSION_MINOR;
const uint16_t kZORVersionPatch = ZOR_VERSION_PATCH;
const char ZOR_WINDOW_CAPTION[] = "ZOR Ravelo " ZOR_VERSION_STRING(ZOR_VERSION_MAJOR) "." ZOR_VERSION_STRING(
    ZOR_VERSION_MINOR) "." ZOR_VERSION_STRING(ZOR_VERSION_PATCH);
