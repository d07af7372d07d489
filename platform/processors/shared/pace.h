// The work of one processor call weighed as it goes, and the request looked at every so many
// steps: for loops whose work grows with the product of the caller's counts (rules times metrics,
// keys times attributes), where one loop could run far past the request's deadline.
#pragma once

#include <cstddef>

#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace platform::processors::shared {

class Pace {
 public:
  explicit Pace(const RequestContext& request) : request_(request) {}
  Pace(const Pace&) = delete;
  Pace& operator=(const Pace&) = delete;

  // Counts `n` steps of work (each about a comparison); the request's error once it is done,
  // looked at every kStepsPerCheck steps.
  Error step(size_t n = 1) {
    steps_ += n;
    if (steps_ < kStepsPerCheck) return {};
    steps_ = 0;
    return request_.err();
  }

 private:
  static constexpr size_t kStepsPerCheck = size_t{1} << 14;
  const RequestContext& request_;
  size_t steps_ = 0;
};

}  // namespace platform::processors::shared
