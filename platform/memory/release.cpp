#include "platform/memory/release.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>

#include "platform/memory/tcmalloc_weak.h"
#include "platform/memory/tuning.h"

namespace platform::memory {

namespace {

std::atomic<uint64_t> releaseCount{0};
// Whether the allocator returns freed pages at once (returnAtOnceNear).
std::atomic<bool> returningAtOnce{false};

}  // namespace

void returnAtOnceNear(int64_t held, int64_t limit) {
  const bool high = limit > 0 && limit != INT64_MAX && held > limit / 2;
  if (high == returningAtOnce.load(std::memory_order_relaxed)) return;
  if (!high && limit > 0 && limit != INT64_MAX && held > limit / 4) return;
  if (returningAtOnce.exchange(high, std::memory_order_relaxed) == high) return;
  returnFreedPagesAtOnce(high);
  if (high) releaseFreeMemory();
}

void releaseFreeMemory() {
  releaseCount.fetch_add(1, std::memory_order_relaxed);
  if (MallocExtension_ReleaseFreeMemory != nullptr) {
    MallocExtension_ReleaseFreeMemory();
  } else {
    malloc_trim(0);
  }
}

void releaseFreeMemory(size_t bytes) {
  releaseCount.fetch_add(1, std::memory_order_relaxed);
  if (MallocExtension_ReleaseToSystem != nullptr) {
    MallocExtension_ReleaseToSystem(bytes);
  } else {
    malloc_trim(0);
  }
}

size_t freeBytes() {
  size_t bytes = 0;
  if (MallocExtension_GetNumericProperty != nullptr) {
    return MallocExtension_GetNumericProperty("tcmalloc.pageheap_free_bytes", &bytes) != 0 ? bytes
                                                                                           : 0;
  }
#if defined(__SANITIZE_ADDRESS__)
  return 0;
#else
  return mallinfo2().fordblks;
#endif
}

size_t FreeSurplus::surplus() const {
  const size_t n = std::min(taken_, kSamples);
  return n == 0 ? 0 : *std::min_element(samples_, samples_ + n);
}

void FreeSurplus::gaveBack(size_t bytes) {
  for (size_t& s : samples_) s -= std::min(s, bytes);
}

uint64_t releases() { return releaseCount.load(std::memory_order_relaxed); }

}  // namespace platform::memory
