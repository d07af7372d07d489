#include "platform/processors/memory_limiter/processor.h"

#include "platform/memory/readings.h"

namespace platform::processors::memory_limiter {

const Error errDataRefused = errors::make("data refused due to high memory usage");

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

const Error errCheckIntervalOutOfRange = errors::make("'check_interval' must be greater than zero");
const Error errLimitOutOfRange =
    errors::make("'limit_mib' or 'limit_percentage' must be greater than zero");
const Error errSpikeLimitOutOfRange =
    errors::make("'spike_limit_mib' must be smaller than 'limit_mib'");
const Error errPercentageLimitOutOfRange = errors::make(
    "'limit_percentage' and 'spike_limit_percentage' must be greater than zero and less than or "
    "equal to hundred");

}  // namespace

uint64_t totalMemoryBytes() {
  // The control group's limit (the process's own or an ancestor's), else the machine's memory.
  return memory::availableMemory();
}

Result<std::shared_ptr<memoryLimiter>> memoryLimiter::create(const Config& cfg, MemoryProbe usage,
                                                             MemoryProbe total) {
  if (cfg.check_interval <= absl::ZeroDuration()) return errCheckIntervalOutOfRange;
  if (cfg.limit_mib == 0 && cfg.limit_percentage == 0) return errLimitOutOfRange;
  auto ml = std::shared_ptr<memoryLimiter>(new memoryLimiter());
  ml->interval_ = cfg.check_interval;
  ml->usage_ = std::move(usage);
  if (cfg.limit_mib != 0) {
    const uint32_t spike = cfg.spike_limit_mib != 0 ? cfg.spike_limit_mib : cfg.limit_mib / 5;
    if (spike >= cfg.limit_mib) return errSpikeLimitOutOfRange;
    ml->hard_ = uint64_t{cfg.limit_mib} * kMiB;
    ml->spike_ = uint64_t{spike} * kMiB;
    return ml;
  }
  const uint32_t spike =
      cfg.spike_limit_percentage != 0 ? cfg.spike_limit_percentage : cfg.limit_percentage / 5;
  if (cfg.limit_percentage > 100 || spike > cfg.limit_percentage) {
    return errPercentageLimitOutOfRange;
  }
  const uint64_t all = total();
  if (all == 0) {
    return errors::make(
        "failed to get total memory, use fixed memory settings (limit_mib): total memory unknown");
  }
  ml->hard_ = all / 100 * cfg.limit_percentage;
  ml->spike_ = all / 100 * spike;
  return ml;
}

void memoryLimiter::check() { refusing_.store(usage_() > softLimitBytes()); }

Error memoryLimiter::start(const RequestContext&, component::ComponentHost&) {
  return task_.start(interval_, [this](std::stop_token) { check(); });
}

Error memoryLimiter::shutdown(const RequestContext&) {
  task_.stop();
  return {};
}

}  // namespace platform::processors::memory_limiter
