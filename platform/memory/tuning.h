// The allocator's settings for a service: how much its per-thread caches may hold, whether it keeps
// the pages freed for the next allocations or returns them to the system at once, and a waiting
// thread's cache given back to the shared lists. Each is tcmalloc's, and does nothing under
// another allocator.
#pragma once

#include <cstddef>

namespace platform::memory {

// Gives the free memory the calling thread keeps for its own allocations back to the allocator's
// shared lists, from where releaseFreeMemory can return it (tcmalloc; nothing otherwise). For a
// thread about to wait long; it keeps working normally afterwards.
void releaseThreadCache();

// Lets the allocator's per-thread caches hold up to kThreadCacheBytes together (tcmalloc; nothing
// otherwise, nor when TCMALLOC_MAX_TOTAL_THREAD_CACHE_BYTES sets a limit of its own). With the
// allocator's default of 32 MiB shared by dozens of request threads, each cache is soon full and
// hands blocks back to the shared lists under their locks; what the caches hold goes back when a
// thread idles (releaseThreadCache).
inline constexpr size_t kThreadCacheBytes = size_t{256} << 20;
void sizeThreadCaches();

// Lets the allocator keep the pages freed for the next allocations, instead of returning some of
// them to the system as they are freed (tcmalloc; nothing otherwise, nor when TCMALLOC_RELEASE_RATE
// sets a rate of its own). Pages then go back only through releaseFreeMemory, which the service
// calls at a steady rate: a request that follows a large one writes its batch and answer into
// pages the one before touched already, instead of taking a page fault every few kilobytes.
void holdFreedMemory();

// Makes the allocator return the pages it frees to the system at once, or keep them for its next
// allocations again (tcmalloc; nothing otherwise). For a process near its memory limit: pages kept
// free stay resident, and the next allocations may land on others.
void returnFreedPagesAtOnce(bool atOnce);

}  // namespace platform::memory
