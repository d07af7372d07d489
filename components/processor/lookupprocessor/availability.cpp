#include "components/processor/lookupprocessor/availability.h"

namespace morvex::components::lookupprocessor {

namespace log = platform::log;

namespace {
constexpr int64_t kRetryWindowNanos = int64_t{5} * 1000 * 1000 * 1000;
}

availability::availability(log::Logger logger, std::string name, std::shared_ptr<const Clock> clock)
    : logger(std::move(logger)),
      name(std::move(name)),
      clock(clock ? std::move(clock) : systemClock()) {}

int64_t availability::nowNanos() const { return absl::ToUnixNanos(clock->now()); }

bool availability::skip() {
  if (!down.load()) return false;
  int64_t at = retryAt.load();
  const int64_t now = nowNanos();
  if (now < at) return true;
  // The caller that moves the window on is the probe.
  return !retryAt.compare_exchange_strong(at, now + kRetryWindowNanos);
}

void availability::markDown(const Error& err) {
  retryAt.store(nowNanos() + kRetryWindowNanos);
  if (!down.exchange(true)) {
    logger.warn(
        name + " lookup source unavailable; records pass through un-enriched until it recovers",
        {log::err(err)});
  }
}

void availability::startDown() {
  retryAt.store(nowNanos() + kRetryWindowNanos);
  down.store(true);
}

void availability::markUp() {
  if (down.exchange(false)) {
    logger.info(name + " lookup source reachable again; enrichment resumed");
  }
}

}  // namespace morvex::components::lookupprocessor
