#include "platform/memory/tuning.h"

#include <cstdlib>

#include "platform/memory/tcmalloc_weak.h"

// tcmalloc's release rate has a C++ entry point only: its extension object, present only when
// tcmalloc is linked into the process.
#include <gperftools/malloc_extension.h>
extern MallocExtension* tcmallocExtension() __asm__("_ZN15MallocExtension8instanceEv")
    __attribute__((weak));

namespace platform::memory {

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

}  // namespace platform::memory
