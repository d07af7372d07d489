// The random failure processor: for each batch it draws a random number and, with the configured
// probability, refuses the whole batch with the configured error text instead of passing it on.
// The batch itself is never changed.
#pragma once

#include "components/processor/randomfailureprocessor/config.h"
#include "platform/component/component.h"
#include "platform/random/random.h"

namespace morvex::components::randomfailureprocessor {

namespace pdata = platform::pdata;
using platform::RequestContext;
using platform::Result;

class randomFailureProcessor {
 public:
  randomFailureProcessor(Config cfg, platform::random::Float64Source randomChanceGenerator)
      : cfg(std::move(cfg)), randomChanceGenerator(std::move(randomChanceGenerator)) {}

  // The batch unchanged, or an error whose whole text is the configured message when the draw
  // falls below the failure rate; the same for every signal.
  template <class Batch>
  Result<Batch> process(const RequestContext&, Batch batch) const {
    if (randomChanceGenerator() < cfg.FailureRate) return platform::errors::make(cfg.ErrorMessage);
    return batch;
  }

 private:
  Config cfg;
  platform::random::Float64Source randomChanceGenerator;
};

}  // namespace morvex::components::randomfailureprocessor
