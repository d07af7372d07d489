// ChannelConsumer: where a request's processors hand their output to the pipeline.
//
// The pipeline runs one step per processor and takes exactly one batch per step. Each processor
// gets the consumer of its own step (slot), so a batch forwarded late can never be taken as the
// output of a later step. Consume calls never block: a second batch forwarded while the step is
// still open is merged into the one held (nothing is lost); a batch forwarded when its step is not
// open (before it, or after the pipeline took the step's batch or gave up waiting) is dropped with
// a warning. A processor that forwards later (from a timer) tells its consumer when it next hands
// on what it holds (component::HandOnListener): the step waits for that hand-on only.
#pragma once

#include <absl/time/time.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/component/component.h"
#include "platform/component/hand_on.h"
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

  // Pipeline side: opens `step` (before the processor's consume call), then takes the step's batch
  // and closes the step. A batch forwarded during the consume call is taken at once. Otherwise,
  // while the processor's latest word is that its timer hands on what it holds at most `limit`
  // after it was armed, the step waits: until a batch comes, the processor says its next hand-on
  // is later (or that it holds nothing), `ctx` is done, or the hand-on is `limit` past its due time
  // (a timer that never fires). nullopt when no batch came; with a limit of zero (a processor that
  // forwards only during the call) nothing is waited for.
  void openStep(size_t step);
  template <component::SignalBatch Batch>
  std::optional<Batch> await(const RequestContext& ctx, absl::Duration limit);

  // Closes the open step, if any; later batches are dropped.
  void closeStep();

  // How many awaits found no batch forwarded during the consume call and waited for one.
  uint64_t waits() const;
  // How many of those ended with no batch while a hand-on was still awaited: the request ended,
  // or the timer was a limit past its due time.
  uint64_t timeouts() const;

  component::ConsumerCapabilities Capabilities() const { return {}; }

 private:
  template <class Batch>
  friend class StepBase;
  template <class Batch>
  void deliver(size_t step, Batch batch);
  void handOn(size_t step, const component::HandOn& next);
  // Whether the open step's processor holds something its timer hands on at most `limit` after it
  // was armed. Holds mu_.
  bool awaited(absl::Duration limit) const;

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

  // Guarded by mu_: the open step's latest word of its next hand-on and when (by the steady clock)
  // that is due, and the count of waits that ended with a hand-on still awaited.
  component::HandOn next_;
  std::chrono::steady_clock::time_point due_;
  uint64_t timeouts_ = 0;
};

}  // namespace morvex::otelcomponent
