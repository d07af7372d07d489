// The process account: what the requests in flight hold together under the process's limit, shared
// by the budgets (platform/memory/budget.cpp), whose accounts add to it, and the limit's admissions
// and external memory (platform/memory/process_limit.cpp, where it is defined). Internal to
// platform/memory.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::memory::detail {

// The process's limit and its hard limit, an eighth beyond it (INT64_MAX: none).
extern std::atomic<int64_t> processSoft;
extern std::atomic<int64_t> processHard;
// What the accounts of all live budgets and external memory hold together.
extern std::atomic<int64_t> inFlight;
// Whether the oldest request saw the requests in flight past the soft limit as it last counted.
extern std::atomic<bool> oldestPastSoft;
// Budgets refused and not yet ended, and admissions waiting for their reservation: memory on its
// way back.
extern std::atomic<int> givingBack;

inline int64_t clampedAdd(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

// Notes that the requests in flight hold `all` now: for the peak takeInFlightPeak takes, and for
// the allocator's return of freed pages at once near the limit.
void notePressure(int64_t all);

}  // namespace platform::memory::detail
