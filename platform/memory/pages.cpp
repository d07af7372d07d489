#include "platform/memory/pages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace platform::memory {

namespace {

// Whether blocks ask: not read yet, yes, no.
enum Asking : int { kUnread, kAsks, kDoesNot };
std::atomic<int> asking{kUnread};

// The system's mode, read with plain system calls: this runs inside operator new.
HugePageMode systemMode() {
  const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HugePageMode::Unknown;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n <= 0) return HugePageMode::Unknown;
  return hugePageMode(std::string_view(text, static_cast<size_t>(n)));
}

// The 2 MiB-aligned part of [p, p + size) to `advice`.
void advise(void* p, size_t size, int advice) {
  if (size < kHugePagedFrom || !hugePagesOnRequest()) return;
  const auto begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
  const auto end = (reinterpret_cast<uintptr_t>(p) + size) & ~(uintptr_t{kHugePage} - 1);
  if (end <= begin) return;
  // Advice the system does not take leaves the block as it was: nothing to report.
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

}  // namespace

HugePageMode hugePageMode(std::string_view enabledText) {
  const size_t open = enabledText.find('[');
  const size_t close = open == std::string_view::npos ? open : enabledText.find(']', open);
  if (close == std::string_view::npos) return HugePageMode::Unknown;
  const std::string_view chosen = enabledText.substr(open + 1, close - open - 1);
  if (chosen == "always") return HugePageMode::Always;
  if (chosen == "madvise") return HugePageMode::Madvise;
  if (chosen == "never") return HugePageMode::Never;
  return HugePageMode::Unknown;
}

bool hugePagesOnRequest() {
  int state = asking.load(std::memory_order_relaxed);
  if (state == kUnread) [[unlikely]] {
    // Threads that read it at once read the same.
    state = systemMode() == HugePageMode::Madvise ? kAsks : kDoesNot;
    asking.store(state, std::memory_order_relaxed);
  }
  return state == kAsks;
}

void askHugePages(void* p, size_t size) noexcept { advise(p, size, MADV_HUGEPAGE); }

void withdrawHugePages(void* p, size_t size) noexcept { advise(p, size, MADV_NOHUGEPAGE); }

}  // namespace platform::memory
