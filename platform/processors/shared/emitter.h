// The timer emitter of processors that hand batches on by themselves (batch, and later the other
// timer-driven processors): the next consumer the processor kit gives the instance (its
// `forwardTo`), and the periodic task (platform/task) that calls the processor back. The owner
// starts it in its start and stops it in its shutdown; its destructor stops it too.
#pragma once

#include <absl/time/time.h>

#include <functional>
#include <memory>

#include "platform/component/component.h"
#include "platform/component/quiet.h"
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

  // Tells the next consumer that nothing more comes within `d` (platform/component/quiet.h).
  void quietFor(absl::Duration d) {
    if (next_) component::tellQuiet(*next_, d);
  }

  // Calls `tick` every interval until stopped.
  Error start(absl::Duration interval, std::function<void()> tick) {
    return task_.start(interval, [tick = std::move(tick)](std::stop_token) { tick(); });
  }
  void stop() { task_.stop(); }

 private:
  std::shared_ptr<Consumer> next_;
  task::PeriodicTask task_;
};

}  // namespace platform::processors::shared
