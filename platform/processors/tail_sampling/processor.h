// The tail_sampling processor: holds the spans of each trace until its decision and hands on the
// traces its policies sample.
//
// A trace's decision is due decision_wait after its first span arrived (sooner, with
// decision_wait_after_root_received, once its root span is in). A timer checks for due traces at
// least as often as decision_wait and at least every second (ten times within either), and hands
// on the traces it samples as one batch per check, each trace with the resources and scopes its
// spans came with. Every policy answers for the whole trace; the trace is kept when a policy
// samples it (or one samples it by an inverted match and none says not sampled) and no drop policy
// and no inverted match rules it out; sample_on_first_match stops at the first policy that samples.
// A policy that fails is left out of the decision.
//
// At most num_traces traces are held: a new trace pushes out the oldest, decided or not (an
// undecided one is lost). A decided trace stays until it is pushed out: spans that come late for
// it follow its decision, a kept trace's at once, inside the consume call. The decision caches
// remember kept and dropped trace ids beyond that. A trace whose spans outgrow
// maximum_trace_size_bytes is dropped at once. A request never waits for room, so
// block_on_overflow pushes out the oldest too. Shutdown stops the timer and hands nothing on.
//
// After each consume call and each tick that decided, the processor tells its next consumer when
// the next pending trace is due (platform/component/hand_on.h), the wait that trace was given
// (decision_wait, or decision_wait_after_root_received), or that none is pending. So a pipeline
// step that waits for its output ends with its first kept trace or its last decision within the
// step's bound, or at once when no decision falls within it.
#pragma once

#include <absl/time/time.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/component/component.h"
#include "platform/lru/lru.h"
#include "platform/memory/unrefused.h"
#include "platform/processors/shared/emitter.h"
#include "platform/processors/tail_sampling/config.h"
#include "platform/processors/tail_sampling/policy.h"

namespace platform::processors::tail_sampling {

class tailSamplingProcessor {
 public:
  struct NamedPolicy {
    std::string name;
    std::unique_ptr<Evaluator> eval;
  };

  // Arrivals and the timer's checks read `clock` (the system's when null).
  tailSamplingProcessor(const Config& cfg, std::vector<NamedPolicy> policies,
                        std::shared_ptr<const clock::Clock> clock = nullptr);
  // The timer is stopped before the state its ticks use goes.
  ~tailSamplingProcessor() { emitter_.stop(); }

  void forwardTo(std::shared_ptr<component::TracesConsumer> next) {
    emitter_.forwardTo(std::move(next));
  }
  Error start(const RequestContext& ctx, component::ComponentHost& host);
  Error shutdown(const RequestContext& ctx);
  Error consumeTraces(const RequestContext& ctx, pdata::TracesData td);

  // Decides the traces due at `now` and hands on the kept ones (the timer's tick).
  void decideDue(absl::Time now);

 private:
  enum class State { Pending, Sampled, NotSampled };
  struct Trace {
    shared::TraceParts spans;  // held until the decision
    absl::Time due;
    absl::Duration wait;  // from the arrival that set `due` to `due`
    uint64_t seq = 0;     // arrival order
    State state = State::Pending;
  };

  // Whether the policies keep the trace. Holds mu_.
  bool decide(const std::string& id, Trace& t, absl::Time now);
  // Records a decision. Holds mu_.
  void settle(const std::string& id, Trace& t, bool sampled);
  // Makes the trace's decision the next one when it is due first. Holds mu_.
  void noteDue(const Trace& t);
  // Tells the next consumer when the next decision is due. Takes mu_, so that a later word is
  // never overtaken by an earlier one.
  void tellHandOn();
  // Makes room for one more trace. Holds mu_.
  void evictOldest();

  const Config cfg_;
  const std::shared_ptr<const clock::Clock> clock_;
  std::vector<NamedPolicy> policies_;
  shared::TimerEmitter<pdata::TracesData> emitter_;
  std::mutex mu_;
  platform::memory::FlatHashMap<std::string, Trace> traces_;  // guarded by mu_
  std::deque<std::string> order_;                // trace ids, oldest first; guarded by mu_
  uint64_t nextSeq_ = 0;                         // guarded by mu_
  absl::Time nextDue_ = absl::InfiniteFuture();  // no pending trace is due before; guarded by mu_
  absl::Duration nextWait_;                      // the wait of the trace due then; guarded by mu_
  // The request of the last consume call, whose deadline bounds the decisions; guarded by mu_.
  RequestContext request_ = RequestContext::background();
  // The ids of traces decided, the least recently seen forgotten first; guarded by mu_.
  const size_t sampledCacheSize_;
  const size_t notSampledCacheSize_;
  lru::Map<std::string, bool> sampledCache_;
  lru::Map<std::string, bool> notSampledCache_;
};

}  // namespace platform::processors::tail_sampling
