// Last-error holder operations; the lock is held only for the field copies.
#include "uZORErrorBuffer.h"

#include "uZORContracts.h"
#include "uZORErrors.h"
#include "uZORStrings.h"

// Fail records a code with its text and CopyLastError hands both back, under one mutex, so a
// reader never pairs one failure's code with another's text.
void TZORLastErrorHolder::Clear()
{
    std::lock_guard<std::mutex> lock(FLock);
    FLastCode = 0;
    FLastMsg.clear();
}

int32_t TZORLastErrorHolder::Fail(int32_t Code, std::u16string_view Msg)
{
    // Built before the lock is taken, so allocation never holds up other threads; after the swap
    // it carries the old text, freed once the lock is gone.
    std::u16string text = Msg.empty() ? ErrorCodeToText(Code) : std::u16string(Msg);
    std::lock_guard<std::mutex> lock(FLock);
    FLastCode = Code;
    FLastMsg.swap(text);
    return Code;
}

int32_t TZORLastErrorHolder::Fail(int32_t Code, std::string_view Utf8Msg)
{
    return Fail(Code, std::u16string_view(Utf8ToUtf16(Utf8Msg)));
}

int32_t TZORLastErrorHolder::CopyLastError(char16_t* MsgBuf, uint32_t MaxChars)
{
    std::lock_guard<std::mutex> lock(FLock);
    CopyToWideBuffer(FLastMsg, MsgBuf, MaxChars);
    return FLastCode;
}
