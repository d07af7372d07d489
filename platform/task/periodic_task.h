// A periodic task: background work on a thread of its own that runs a function once per interval
// until its owner stops it. The owner starts it (a component in its Start) and stops it (in its
// Shutdown, and the destructor does it too); stopping wakes the thread from its wait at once and
// joins it, so no tick runs once stop() has returned. No thread is ever left detached.
//
//   Error Start(...) { return reload_.start(cfg.interval, [this](std::stop_token) { reload(); }); }
//   Error Shutdown(...) { reload_.stop(); return {}; }
#pragma once

#include <absl/time/time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace platform::task {

class PeriodicTask {
 public:
  // One tick. `stop` is requested when the owner stops the task: a long tick may watch it and end
  // early. A tick reports its own failures (errors are values); an exception that escapes it is
  // caught at the thread's edge, so that it can end neither the thread nor the process: it ends
  // that tick only and the next one comes on time.
  using Tick = std::function<void(std::stop_token stop)>;

  PeriodicTask() = default;
  ~PeriodicTask() { stop(); }
  PeriodicTask(const PeriodicTask&) = delete;
  PeriodicTask& operator=(const PeriodicTask&) = delete;

  // Starts the thread. The first tick is due one interval after the start and each next one an
  // interval after the one before; a tick that overruns its interval drops the ticks it overlapped
  // instead of running them back to back. Refuses an interval that is not positive ("task interval
  // must be positive, got <interval>"), which would otherwise spin, and a task already running
  // ("task is already running"). A stopped task may be started again.
  Error start(absl::Duration interval, Tick tick);

  // Asks the thread to stop, wakes it from its wait and joins it; a tick in progress finishes
  // first (its stop token tells it to hurry). Does nothing when the task is not running. Called by
  // the owner, never from a tick.
  void stop();

  // Asks the thread to stop and waits until it has ended or `ctx` is done, whichever comes first.
  // True when the thread ended (it is joined then); false when `ctx` ended the wait first: the
  // thread still ends by itself at its next wait, and a later stop() joins it. A context that is
  // done already gives false at once.
  bool stop(const RequestContext& ctx);

  bool running() const { return thread_.joinable(); }
  // How long until the next tick is due: zero when it is due and has not begun yet (a tick that has
  // begun counts as past, the one after it is next); infinite when the task is not running.
  absl::Duration untilNextTick() const;
  // Whether a started thread has ended (after a stop request, or never started).
  bool finished() const;

  struct Ended;

 private:
  std::jthread thread_;
  std::shared_ptr<Ended> ended_;
  // When the next tick is due, in nanoseconds of the steady clock; set by start() and by the
  // thread as each tick begins (to the one after it) and ends. The thread never outlives the task.
  std::atomic<int64_t> nextTick_{0};
};

}  // namespace platform::task
