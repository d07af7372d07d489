// What the memory tests share: sizes and blocks the allocator counts.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "platform/memory/budget.h"
#include "platform/memory/injected.h"

namespace platform::memory::memtest {

inline constexpr size_t kMiB = size_t{1} << 20;

// A block of `n` bytes the compiler cannot leave out.
inline std::unique_ptr<std::string> hold(size_t n) {
  auto s = std::make_unique<std::string>(n, 'x');
  asm volatile("" : : "r"(s->data()) : "memory");
  return s;
}

// What giving something back (`give`) met under a budget with a hard stop that refuses its first
// allocation the hard stop may refuse: whether that refusal came, and whether the allocation right
// after `give` was the one refused (so that `give` itself threw nothing and was not refused).
struct GivenBack {
  bool refused = false;
  bool refusedAfter = false;
};
template <class Give>
GivenBack giveBackWhileRefused(Give give) {
  InjectedRefusal refusal(1);
  Budget budget(kMiB, {.cancels = {}, .hardStop = true});
  GivenBack out;
  {
    BudgetScope scope(&budget);
    give();
    try {
      auto after = std::make_unique<int>(1);
      asm volatile("" : : "r"(after.get()) : "memory");
    } catch (const std::bad_alloc&) {
      out.refusedAfter = true;
    }
  }
  out.refused = refusal.refused();
  return out;
}

}  // namespace platform::memory::memtest
