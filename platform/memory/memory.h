// Giving the allocator's free memory back to the system.
#pragma once

#include <cstddef>

namespace platform::memory {

// Returns the pages the allocator holds free to the system: tcmalloc's page heap when tcmalloc is
// the process's allocator, the C library's heaps otherwise. It walks the allocator's free lists
// under its locks, so it is meant for a process that has gone idle, not for every request.
void releaseFreeMemory();

// Gives the free memory the calling thread keeps for its own allocations back to the allocator's
// shared lists, from where releaseFreeMemory can return it (tcmalloc; nothing otherwise). For a
// thread about to wait long; it keeps working normally afterwards.
void releaseThreadCache();

// The bytes the program holds allocated (tcmalloc's count when it is the allocator, the C
// library's otherwise).
size_t allocatedBytes();

// The process's resident memory in bytes (0 when it cannot be read).
size_t residentBytes();

}  // namespace platform::memory
