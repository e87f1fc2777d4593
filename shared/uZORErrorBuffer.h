// The thread-safe last failure of one module: code plus Portuguese text.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class TZORLastErrorHolder {
public:
    TZORLastErrorHolder() = default;
    TZORLastErrorHolder(const TZORLastErrorHolder&) = delete;
    TZORLastErrorHolder& operator=(const TZORLastErrorHolder&) = delete;

    void Clear();
    // Stores Code and Msg (the code's default text when Msg is empty); returns Code.
    int32_t Fail(int32_t Code, std::u16string_view Msg);
    int32_t Fail(int32_t Code, std::string_view Utf8Msg);
    int32_t Fail(int32_t Code, const char* Utf8Msg) { return Fail(Code, std::string_view(Utf8Msg)); }
    int32_t Fail(int32_t Code, const char16_t* Msg) { return Fail(Code, std::u16string_view(Msg)); }
    int32_t Fail(int32_t Code, const std::string& Utf8Msg) { return Fail(Code, std::string_view(Utf8Msg)); }
    int32_t Fail(int32_t Code, const std::u16string& Msg) { return Fail(Code, std::u16string_view(Msg)); }
    // Returns the stored code and copies the text into MsgBuf; never changes the holder.
    int32_t CopyLastError(char16_t* MsgBuf, uint32_t MaxChars);

private:
    std::mutex FLock;
    int32_t FLastCode = 0;
    std::u16string FLastMsg;
};
