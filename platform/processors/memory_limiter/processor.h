// The memory_limiter processor: measures the process's memory every check_interval (from its
// start; the first measurement comes one interval after it) and, while the usage is above the soft
// limit (hard limit minus spike limit), refuses every batch with errDataRefused; otherwise batches
// pass unchanged. The usage is the process's resident memory (the original measured its runtime's
// heap); the total memory behind limit_percentage is the control group's limit, or the machine's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/component/component.h"
#include "platform/processors/memory_limiter/config.h"
#include "platform/task/periodic_task.h"

namespace platform::processors::memory_limiter {

extern const Error errDataRefused;  // "data refused due to high memory usage"

// Bytes of memory: the process's usage, or the total the limits are a share of.
using MemoryProbe = std::function<uint64_t()>;
uint64_t totalMemoryBytes();

class memoryLimiter {
 public:
  // Checks the settings (the errors quoted in processor.cpp) and works out the limits.
  static Result<std::shared_ptr<memoryLimiter>> create(const Config& cfg, MemoryProbe usage,
                                                       MemoryProbe total);
  ~memoryLimiter() { task_.stop(); }

  Error start(const RequestContext& ctx, component::ComponentHost& host);
  Error shutdown(const RequestContext& ctx);

  // The batch unchanged, or errDataRefused while the usage is above the soft limit.
  template <class Batch>
  Result<Batch> process(const RequestContext&, Batch batch) const {
    if (refusing_.load()) return errDataRefused;
    return batch;
  }

  // One measurement: refusing from now on while the usage is above the soft limit.
  void check();
  uint64_t hardLimitBytes() const { return hard_; }
  uint64_t softLimitBytes() const { return hard_ - spike_; }

 private:
  memoryLimiter() = default;

  absl::Duration interval_;
  uint64_t hard_ = 0;
  uint64_t spike_ = 0;
  MemoryProbe usage_;
  std::atomic<bool> refusing_{false};
  task::PeriodicTask task_;
};

}  // namespace platform::processors::memory_limiter
