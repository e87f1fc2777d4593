// Output-buffer copy and module identity shared by every module.
#include "uZORContracts.h"

#include <cstring>

// Both functions write only into memory the caller owns and keep no state; a null destination is
// left alone.
void CopyToWideBuffer(std::u16string_view Source, char16_t* Dest, uint32_t MaxChars)
{
    if (Dest == nullptr || MaxChars == 0)
        return;
    size_t n = Source.size();
    // Equality cuts too, because the terminator needs a unit: with MaxChars 32, a 32-unit source
    // gives n = 31 and the zero lands in Dest[31].
    if (MaxChars <= n)
        n = MaxChars - 1;
    // An empty view may hold a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (n > 0)
        std::memcpy(Dest, Source.data(), n * sizeof(char16_t));
    Dest[n] = 0;
}

ZORBool FillModuleInfo(TZORModuleInfo* Info, int32_t ModuleId)
{
    if (Info == nullptr)
        return ZOR_FALSE;
    std::memset(Info, 0, sizeof(TZORModuleInfo));
    Info->StructSize = sizeof(TZORModuleInfo);
    Info->AbiVersion = MODULE_ABI_VERSION;
    Info->ModuleId = ModuleId;
    // The version comes from shared constants, so records differ only in ModuleId.
    Info->VersionMajor = MODULE_VERSION_MAJOR;
    Info->VersionMinor = MODULE_VERSION_MINOR;
    Info->VersionPatch = MODULE_VERSION_PATCH;
    Info->VersionBuild = MODULE_VERSION_BUILD;
    return ZOR_TRUE;
}
