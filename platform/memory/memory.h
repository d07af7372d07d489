// Giving the allocator's free memory back to the system.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::memory {

// Returns the pages the allocator holds free to the system: tcmalloc's page heap when tcmalloc is
// the process's allocator, the C library's heaps otherwise. It walks the allocator's free lists
// under its locks, so it is meant for a process that has gone idle, not for every request.
void releaseFreeMemory();

// Returns up to `bytes` of the free pages the allocator holds to the system, the oldest first
// (tcmalloc's page heap; the C library's heaps are trimmed whole). Each call takes the page heap's
// lock for about as long as the pages take to unmap, so a service may call it at a steady rate
// while it serves.
void releaseFreeMemory(size_t bytes);

// The bytes the allocator holds free and still mapped (tcmalloc's page heap, the C library's free
// chunks): what releaseFreeMemory can give back.
size_t freeBytes();

// How many times releaseFreeMemory, in either form, has run in this process.
uint64_t releases();

// The free memory a steady load has not needed: the least the allocator held free (freeBytes) at
// each of the last kSamples samples, less what went back to the system since. A service that
// samples it several times a second, and gives back part of it while requests keep coming, leaves
// alone the pages its load takes again and again, each of which, once given back, costs a page
// fault per 4 KiB when it is written next.
class FreeSurplus {
 public:
  static constexpr size_t kSamples = 50;
  // Adds a sample: `free` bytes are free now, and the requests in flight hold `belowPeak` bytes
  // less than the most they held since the sample before. Those were taken and freed again between
  // the samples (a request's peak is often shorter than the time between two), so only the rest
  // stayed free throughout.
  void sample(size_t free, size_t belowPeak = 0) {
    samples_[taken_++ % kSamples] = free - std::min(free, belowPeak);
  }
  // The least of the samples kept (0 without any).
  size_t surplus() const;
  // `bytes` of the free memory went back to the system.
  void gaveBack(size_t bytes);
  // Forgets every sample (all free memory went back).
  void clear() { taken_ = 0; }

 private:
  size_t samples_[kSamples] = {};
  size_t taken_ = 0;  // samples taken since the last clear()
};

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

// The bytes the program holds allocated, by the allocator's own count (tcmalloc's, the address
// sanitizer's, or the C library's).
size_t allocatedBytes();

// The process's resident memory in bytes (0 when it cannot be read).
size_t residentBytes();

// The memory the process may have, in bytes: the smallest limit set on its own control group or
// one of the group's ancestors, and the machine's memory (MemTotal of meminfo) when none is
// smaller; 0 when nothing can be read. The group is the process's line of `<proc>/self/cgroup`:
// under cgroup v2 ("0::<path>") the limits are the memory.max files from
// `<sys>/fs/cgroup<path>` up to the mount's root ("max" is none); under cgroup v1 (the line naming
// the memory controller) the memory.limit_in_bytes files from `<sys>/fs/cgroup/memory<path>` up.
// A path the mount does not show (a container sees its own group as the root) is walked up the
// same way. The roots are parameters so that tests can give trees of their own.
size_t availableMemory(std::string_view proc = "/proc", std::string_view sys = "/sys");

}  // namespace platform::memory
