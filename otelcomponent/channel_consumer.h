// ChannelConsumer: where a request's processors hand their output to the pipeline.
//
// The pipeline runs one step per processor and takes exactly one batch per step. Each processor
// gets the consumer of its own step (slot), so a batch forwarded late can never be taken as the
// output of a later step. Consume calls never block: a second batch forwarded while the step is
// still open is merged into the one held (nothing is lost); a batch forwarded when its step is not
// open (before it, or after the pipeline took the step's batch or gave up waiting) is dropped with
// a warning. A processor that forwards later may say that nothing more comes within a while
// (component::QuietListener): the step's wait ends when that reaches past it.
#pragma once

#include <absl/time/time.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/component/component.h"
#include "platform/log/log.h"

namespace morvex::otelcomponent {

using platform::Error;
using platform::RequestContext;
namespace component = platform::component;
namespace pdata = platform::pdata;

class ChannelConsumer : public std::enable_shared_from_this<ChannelConsumer> {
 public:
  explicit ChannelConsumer(platform::log::Logger logger);

  // The next consumer of the processor at `step` (0-based) of the request's pipeline.
  template <component::SignalBatch Batch>
  std::shared_ptr<component::ConsumerOf<Batch>> slot(size_t step);

  // Pipeline side: opens `step` (before the processor's consume call), then waits until the step's
  // batch arrives, `ctx` is done, `timeout` has passed or the processor has said that nothing more
  // comes before then, and closes the step. nullopt when nothing arrived in time. A batch forwarded
  // during the consume call is taken at once; with a timeout of zero (a processor that forwards
  // only during the call) nothing else is waited for.
  void openStep(size_t step);
  template <component::SignalBatch Batch>
  std::optional<Batch> await(const RequestContext& ctx, absl::Duration timeout);

  // Closes the open step, if any; later batches are dropped.
  void closeStep();

  // How many awaits found no batch forwarded during the consume call and waited for one.
  uint64_t waits() const;
  // How many of those ended with no batch and no word that none was coming: their time (or the
  // request's) ran out.
  uint64_t timeouts() const;

  component::ConsumerCapabilities Capabilities() const { return {}; }

 private:
  template <class Batch>
  friend class StepBase;
  template <class Batch>
  void deliver(size_t step, Batch batch);
  void quiet(size_t step, absl::Duration d);

  platform::log::Logger logger_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<size_t> open_;   // the open step; guarded by mu_
  uint64_t waitGeneration_ = 0;  // guarded by mu_
  bool waitEnded_ = false;       // guarded by mu_
  // The open step's batch of each signal; guarded by mu_.
  std::tuple<std::optional<pdata::LogsData>, std::optional<pdata::MetricsData>,
             std::optional<pdata::TracesData>>
      held_;

  // Guarded by mu_: when the current wait times out, the time before which nothing comes from the
  // open step, and the count of waits that timed out.
  absl::Time waitEnd_;
  absl::Time quietUntil_;
  uint64_t timeouts_ = 0;
};

}  // namespace morvex::otelcomponent
