// Counting the allocations a thread makes: linking this replaces the process's C allocator
// entry points (malloc, calloc, realloc; C++'s new and Qt's containers end there too) with
// ones that count the calling thread's calls between Start and Stop and then hand over to
// glibc's. Under a sanitizer, which owns the allocator, nothing is replaced and nothing counts.
#pragma once

// False in a sanitizer build: a test that counts should skip itself there.
bool AllocationsCounted();
// Zeroes the count and counts the calling thread's allocations from now on.
void StartCountingAllocations();
// Stops counting on the calling thread; returns what it counted since the start.
long StopCountingAllocations();
