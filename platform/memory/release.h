// Giving the allocator's free memory back to the system: all of it at once, or part of it at a
// steady rate while the service serves (FreeSurplus: how much a steady load has not needed).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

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

// Has the allocator return the pages freed at once while what the requests in flight hold, `held`,
// is near the process's limit `limit`: from past half of it until below a quarter (with `limit` 0:
// never). Near the limit, pages a request frees would otherwise stay resident while the next ones
// land on others, and the process would grow past what its requests hold. Cheap while nothing
// changes: called as the count moves.
void returnAtOnceNear(int64_t held, int64_t limit);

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

}  // namespace platform::memory
