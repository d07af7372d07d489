// Refusals made on purpose, for tests and the fuzzer: the budget's hard stop met at a chosen
// allocation of a request, so that a run can land it at each allocation in turn instead of
// wherever a small budget happens to be passed.
//
// An InjectedRefusal arms the calling thread: the next budget with a hard stop made on it takes
// it, and from then on the budget's allocator side (Budget::allows) is asked about each of the
// request's allocations, on every thread that works for it. Those the hard stop could refuse (not
// while it is lifted, not while an exception unwinds, not inside an UnrefusedScope) are counted;
// the `at`-th, and every one after it, is refused exactly as past the hard stop: the budget records
// its refusal, cancels the request's context, and operator new throws std::bad_alloc.
//
// In the service nothing is armed: a budget reads one thread-local pointer when it is made, and
// the allocator's slow path (once per kFlushBytes) one member.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform::memory {

namespace detail {
// What an armed budget counts; shared by the budget and the InjectedRefusal that armed it, since a
// request's threads may hold the budget after its handler has returned.
struct Injection {
  explicit Injection(uint64_t at) : at(at) {}
  // Whether the allocation the budget is asked about now is refused (counting it).
  bool refuses() { return seen.fetch_add(1, std::memory_order_relaxed) + 1 >= at && at != 0; }

  const uint64_t at;  // 0: count, never refuse
  std::atomic<uint64_t> seen{0};
};
// The injection the calling thread armed, taken by the next budget with a hard stop made on it.
std::shared_ptr<Injection> takeArmedInjection();
}  // namespace detail

class InjectedRefusal {
 public:
  // Arms the calling thread until the scope ends (or a budget takes it): that budget refuses its
  // `at`-th counted allocation and all after it; at 0 it only counts them.
  explicit InjectedRefusal(uint64_t at);
  ~InjectedRefusal();
  InjectedRefusal(const InjectedRefusal&) = delete;
  InjectedRefusal& operator=(const InjectedRefusal&) = delete;

  // The allocations counted so far, the refused ones among them.
  uint64_t allocations() const { return injection_->seen.load(std::memory_order_relaxed); }
  // Whether a budget took this arming and reached its `at`-th allocation.
  bool refused() const { return injection_->at != 0 && allocations() >= injection_->at; }

 private:
  std::shared_ptr<detail::Injection> injection_;
  std::shared_ptr<detail::Injection> armed_;  // until a budget takes it
};

}  // namespace platform::memory
