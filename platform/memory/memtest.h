// What the memory tests share: sizes and blocks the allocator counts.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform::memory::memtest {

inline constexpr size_t kMiB = size_t{1} << 20;

// A block of `n` bytes the compiler cannot leave out.
inline std::unique_ptr<std::string> hold(size_t n) {
  auto s = std::make_unique<std::string>(n, 'x');
  asm volatile("" : : "r"(s->data()) : "memory");
  return s;
}

}  // namespace platform::memory::memtest
