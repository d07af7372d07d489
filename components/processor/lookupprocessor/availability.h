// The availability tracker of a network source: after a failure every lookup is refused for 5
// seconds, then one lookup per 5-second window goes through as a probe until one succeeds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "components/processor/lookupprocessor/source.h"
#include "platform/log/log.h"

namespace morvex::components::lookupprocessor {

class availability {
 public:
  availability(platform::log::Logger logger, std::string name,
               std::shared_ptr<const Clock> clock = systemClock());

  // True: refuse this lookup now.
  bool skip();
  void markDown(const Error& err);
  // Down without a log line (the caller logs its own).
  void startDown();
  void markUp();
  bool isDown() const { return down.load(); }

 private:
  int64_t nowNanos() const;

  platform::log::Logger logger;
  std::string name;
  std::shared_ptr<const Clock> clock;
  std::atomic<bool> down{false};
  std::atomic<int64_t> retryAt{0};
};

}  // namespace morvex::components::lookupprocessor
