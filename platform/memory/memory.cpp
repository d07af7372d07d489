#include "platform/memory/memory.h"

#include <malloc.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of what is allocated.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>

// tcmalloc's C entry point, present only when tcmalloc is linked into the process.
extern "C" void MallocExtension_ReleaseFreeMemory(void) __attribute__((weak));
extern "C" void MallocExtension_ReleaseToSystem(size_t num_bytes) __attribute__((weak));
extern "C" void MallocExtension_MarkThreadTemporarilyIdle(void) __attribute__((weak));
extern "C" int MallocExtension_GetNumericProperty(const char* property, size_t* value)
    __attribute__((weak));
extern "C" int MallocExtension_SetNumericProperty(const char* property, size_t value)
    __attribute__((weak));
// tcmalloc's release rate has a C++ entry point only: its extension object, present only when
// tcmalloc is linked into the process.
#include <gperftools/malloc_extension.h>
extern MallocExtension* tcmallocExtension() __asm__("_ZN15MallocExtension8instanceEv")
    __attribute__((weak));

namespace platform::memory {

namespace {

std::atomic<uint64_t> releaseCount{0};

}  // namespace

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

uint64_t releases() { return releaseCount.load(std::memory_order_relaxed); }

void releaseThreadCache() {
  if (MallocExtension_MarkThreadTemporarilyIdle != nullptr) {
    MallocExtension_MarkThreadTemporarilyIdle();
  }
}

void sizeThreadCaches() {
  if (MallocExtension_SetNumericProperty == nullptr ||
      std::getenv("TCMALLOC_MAX_TOTAL_THREAD_CACHE_BYTES") != nullptr) {
    return;
  }
  MallocExtension_SetNumericProperty("tcmalloc.max_total_thread_cache_bytes", kThreadCacheBytes);
}

// Not checked by the undefined-behaviour sanitizer's dynamic type check, which would need the type
// information of tcmalloc's extension in programs that do not link tcmalloc.
__attribute__((no_sanitize("vptr"))) void holdFreedMemory() {
  // Only tcmalloc's own extension: without tcmalloc the weak entry point is null.
  if (tcmallocExtension == nullptr || MallocExtension_GetNumericProperty == nullptr ||
      std::getenv("TCMALLOC_RELEASE_RATE") != nullptr) {
    return;
  }
  tcmallocExtension()->SetMemoryReleaseRate(0);
}

void returnFreedPagesAtOnce(bool atOnce) {
  if (MallocExtension_SetNumericProperty == nullptr) return;
  MallocExtension_SetNumericProperty("tcmalloc.aggressive_memory_decommit", atOnce ? 1 : 0);
}

size_t allocatedBytes() {
  size_t bytes = 0;
  if (MallocExtension_GetNumericProperty != nullptr) {
    return MallocExtension_GetNumericProperty("generic.current_allocated_bytes", &bytes) != 0
               ? bytes
               : 0;
  }
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

size_t residentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const int got = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  if (got != 2) return 0;
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace platform::memory
