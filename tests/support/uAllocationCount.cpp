// Counting allocator entry points over glibc's own.
#include "uAllocationCount.h"

#include <cstddef>

namespace {

thread_local bool tCounting = false;
thread_local long tAllocations = 0;

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
bool AllocationsCounted()
{
    return false; // the sanitizer owns the allocator
}
#else
bool AllocationsCounted()
{
    return true;
}

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

// Exported from the executable so that every library's calls land here as well.
[[gnu::visibility("default")]] void* malloc(std::size_t Size)
{
    if (tCounting)
        ++tAllocations;
    return __libc_malloc(Size);
}
[[gnu::visibility("default")]] void* calloc(std::size_t Count, std::size_t Size)
{
    if (tCounting)
        ++tAllocations;
    return __libc_calloc(Count, Size);
}
[[gnu::visibility("default")]] void* realloc(void* P, std::size_t Size)
{
    if (tCounting)
        ++tAllocations;
    return __libc_realloc(P, Size);
}
[[gnu::visibility("default")]] void free(void* P)
{
    __libc_free(P);
}
}
#endif

void StartCountingAllocations()
{
    tAllocations = 0;
    tCounting = true;
}

long StopCountingAllocations()
{
    tCounting = false;
    return tAllocations;
}
