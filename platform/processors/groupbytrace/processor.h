// The groupbytrace processor: holds the spans of each trace for wait_duration after its first span
// arrived, then hands the trace on whole.
//
// The traces are sharded over num_workers by trace id; each shard holds at most its share of
// num_traces (num_traces / num_workers, at least one), and a new trace pushes the shard's oldest
// out, which is lost. A timer looks for due traces ten times within wait_duration (or within a
// second, when shorter) and hands on every due trace as one batch, in the order the traces
// arrived, each with the resources and scopes its spans came with. Spans of a released trace that
// come later start a new wait. Shutdown stops the timer and hands nothing on. After each consume
// call and each check that found traces due, it tells its next consumer when the next trace is due
// (platform/component/hand_on.h): wait_duration after the trace was armed.
#pragma once

#include <absl/time/time.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/component/component.h"
#include "platform/memory/unrefused.h"
#include "platform/processors/groupbytrace/config.h"
#include "platform/processors/shared/emitter.h"
#include "platform/processors/shared/traces.h"

namespace platform::processors::groupbytrace {

class groupByTraceProcessor {
 public:
  // Arrivals and the timer's checks read `clock` (the system's when null).
  explicit groupByTraceProcessor(const Config& cfg,
                                 std::shared_ptr<const clock::Clock> clock = nullptr);
  // The timer is stopped before the state its ticks use goes.
  ~groupByTraceProcessor() { emitter_.stop(); }

  void forwardTo(std::shared_ptr<component::TracesConsumer> next) {
    emitter_.forwardTo(std::move(next));
  }
  Error start(const RequestContext& ctx, component::ComponentHost& host);
  Error shutdown(const RequestContext& ctx);
  Error consumeTraces(const RequestContext& ctx, pdata::TracesData td);

  // Hands on the traces due at `now` (the timer's tick).
  void releaseDue(absl::Time now);

 private:
  struct Trace {
    shared::TraceParts spans;
    absl::Time due;
    uint64_t seq = 0;  // arrival order
  };
  struct Shard {
    platform::memory::FlatHashMap<std::string, Trace> traces;
    // Trace ids with their arrival numbers, oldest first; an entry whose trace was released (or
    // came again since) is passed over.
    std::deque<std::pair<std::string, uint64_t>> order;
  };

  // The shard of a trace id.
  Shard& shardOf(const std::string& id);
  // Tells the next consumer when the next trace is due. Holds mu_.
  void tellHandOn();

  const Config cfg_;
  const std::shared_ptr<const clock::Clock> clock_;
  size_t workers_;
  size_t perShard_;
  shared::TimerEmitter<pdata::TracesData> emitter_;
  std::mutex mu_;
  // By shard number, made when a trace first falls in it; guarded by mu_.
  platform::memory::FlatHashMap<size_t, Shard> shards_;
  uint64_t nextSeq_ = 0;                         // guarded by mu_
  absl::Time nextDue_ = absl::InfiniteFuture();  // no trace is due before; guarded by mu_
};

}  // namespace platform::processors::groupbytrace
