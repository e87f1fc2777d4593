// Interned strings of the core library.
#include "uStringPool.h"

#include <mutex>
#include <set>
#include <string>

namespace {

struct TStringPool {
    std::mutex Lock;
    std::set<std::string, std::less<>> Strings;  // node-based: element addresses never move
};

// Null outside the span between CreateStringPool and DestroyStringPool; InternString doesn't check
// it, so calls must fall inside that span.
TStringPool* GPool = nullptr;

}  // namespace

const char* InternString(std::string_view Text)
{
    std::lock_guard<std::mutex> Guard(GPool->Lock);
    // The transparent comparator searches with the view itself, so a std::string is built only for
    // new text.
    auto It = GPool->Strings.find(Text);
    if (It == GPool->Strings.end())
        It = GPool->Strings.emplace(Text).first;
    return It->c_str();
}

void CreateStringPool()
{
    GPool = new TStringPool;
}

void DestroyStringPool()
{
    delete GPool;
    GPool = nullptr;
}
