// The timer emitter of processors that hand batches on by themselves (batch, groupbytrace,
// interval, log_dedup, tail_sampling): the next consumer the processor kit gives the instance (its
// `forwardTo`), and the periodic task (platform/task) that calls the processor back. The owner
// starts it in its start and stops it in its shutdown; its destructor stops it too. An owner whose
// consume call may leave something held for a tick tells the next consumer, after each consume
// call and each tick, when what it holds goes on (platform/component/hand_on.h), once it has
// handed on what went on then.
#pragma once

#include <absl/time/time.h>

#include <functional>
#include <memory>

#include "platform/component/component.h"
#include "platform/component/hand_on.h"
#include "platform/task/periodic_task.h"

namespace platform::processors::shared {

template <class Batch>
class TimerEmitter {
 public:
  using Consumer = component::ConsumerOf<Batch>;

  ~TimerEmitter() { stop(); }

  void forwardTo(std::shared_ptr<Consumer> next) { next_ = std::move(next); }

  // Hands a batch to the next consumer now (from a consume call, or from a tick).
  Error forward(const RequestContext& ctx, Batch b) {
    if (!next_) return errors::make("no next consumer to forward to");
    return component::SignalOf<Batch>::consume(*next_, ctx, std::move(b));
  }

  // Hands a batch on from a tick. A tick has no caller to report to: a failure is dropped here, and
  // the next consumer reports its own failures.
  void forwardFromTick(Batch b) {
    errors::discard(forward(RequestContext::background(), std::move(b)));
  }

  // Tells the next consumer when what the processor holds goes on: `in` from now, `armedFor` after
  // it was taken in.
  void tellHandOn(absl::Duration in, absl::Duration armedFor) { tell({in, armedFor}); }
  // ... at the next tick, the period after the one before: what the processor holds goes on at
  // every tick.
  void tellHeldUntilNextTick() { tell({task_.untilNextTick(), interval_}); }
  // ... that it holds nothing.
  void tellNothingHeld() { tell({}); }

  // Calls `tick` every interval until stopped.
  Error start(absl::Duration interval, std::function<void()> tick) {
    interval_ = interval;
    return task_.start(interval, [tick = std::move(tick)](std::stop_token) { tick(); });
  }
  void stop() { task_.stop(); }

 private:
  void tell(const component::HandOn& h) {
    if (next_) component::tellHandOn(*next_, h);
  }

  std::shared_ptr<Consumer> next_;
  absl::Duration interval_ = absl::InfiniteDuration();
  task::PeriodicTask task_;
};

}  // namespace platform::processors::shared
