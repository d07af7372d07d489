// The global operator new and delete, in all their forms, forwarding to malloc and free (tcmalloc's
// where it is linked) and counting what a request's threads allocate and free in the request's
// account (platform/memory/budget.h). A thread outside of a request pays one thread-local read.
//
// Sizes are counted as the allocator's usable size of each block, so that an allocation and its
// free count the same whatever form frees it. A thread's delta goes to its account every
// kFlushBytes of change; before an allocation that would bring the delta there, the budget is asked
// whether it may be had (the hard stop), so that no allocation past it is made.
//
// Blocks of kHugePagedFrom bytes or more ask for huge pages while they live
// (platform/memory/pages.h).
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "platform/memory/budget.h"
#include "platform/memory/pages.h"

namespace {

namespace detail = platform::memory::detail;
using platform::memory::kFlushBytes;
using platform::memory::kHugePagedFrom;

inline void counted(void* p) {
  detail::ThreadAccount& t = detail::threadAccount;
  t.pending += static_cast<int64_t>(malloc_usable_size(p));
  if (t.pending >= kFlushBytes) detail::flush();
}

inline void uncounted(detail::ThreadAccount& t, size_t usable) {
  t.pending -= static_cast<int64_t>(usable);
  if (t.pending <= -kFlushBytes) detail::flush();
}

// Whether the calling thread's request may have `n` more bytes.
inline bool allowed(size_t n) {
  detail::ThreadAccount& t = detail::threadAccount;
  if (t.budget == nullptr) return true;
  if (!t.owed && n < static_cast<size_t>(kFlushBytes) &&
      t.pending + static_cast<int64_t>(n) < kFlushBytes) {
    return true;
  }
  return t.budget->allows(n);
}

inline void* raw(size_t n, size_t align) {
  if (align <= alignof(std::max_align_t)) return std::malloc(n == 0 ? 1 : n);
  void* p = nullptr;
  return posix_memalign(&p, align, n == 0 ? 1 : n) == 0 ? p : nullptr;
}

inline void* allocate(size_t n, size_t align) {
  if (!allowed(n)) throw std::bad_alloc();
  const bool huge = n >= kHugePagedFrom && platform::memory::hugePagesOnRequest();
  for (;;) {
    if (void* p = raw(n, align)) {
      if (huge) [[unlikely]]
        platform::memory::askHugePages(p, n);
      if (detail::threadAccount.budget != nullptr) counted(p);
      return p;
    }
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) throw std::bad_alloc();
    h();
  }
}

inline void* allocateOrNull(size_t n, size_t align) noexcept {
  try {
    return allocate(n, align);
  } catch (...) {
    return nullptr;
  }
}

// Frees `p`, of `size` bytes when the caller knows (0 when not).
inline void release(void* p, size_t size = 0) noexcept {
  if (p == nullptr) return;
  detail::ThreadAccount& t = detail::threadAccount;
  // A block the caller says is small is not looked up outside a request: it asked for nothing.
  // (The allocator rounds a block up by far less than this margin.)
  if (t.budget != nullptr || size == 0 || size >= kHugePagedFrom / 2) {
    const size_t usable = malloc_usable_size(p);
    if (t.budget != nullptr) uncounted(t, usable);
    if (usable >= kHugePagedFrom) [[unlikely]]
      platform::memory::withdrawHugePages(p, usable);
  }
  std::free(p);
}

constexpr size_t kPlain = 0;

}  // namespace

void* operator new(size_t n) { return allocate(n, kPlain); }
void* operator new[](size_t n) { return allocate(n, kPlain); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n, kPlain); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n, kPlain); }
void* operator new(size_t n, std::align_val_t a) { return allocate(n, static_cast<size_t>(a)); }
void* operator new[](size_t n, std::align_val_t a) { return allocate(n, static_cast<size_t>(a)); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateOrNull(n, static_cast<size_t>(a));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateOrNull(n, static_cast<size_t>(a));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t n) noexcept { release(p, n); }
void operator delete[](void* p, size_t n) noexcept { release(p, n); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t n, std::align_val_t) noexcept { release(p, n); }
void operator delete[](void* p, size_t n, std::align_val_t) noexcept { release(p, n); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
