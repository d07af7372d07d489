// The operator pipeline: the operators of a configuration connected by their outputs (by default
// each to the next one, the last to the end), checked to form a directed acyclic graph, and run
// over a batch's entries.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/processors/logstransform/internal/operator.h"

namespace platform::processors::logstransform::internal {

class Pipeline {
 public:
  // Makes the operators from their settings and connects them. Refuses an empty list, an id used
  // twice, an output that names no operator and a cycle.
  static Result<std::unique_ptr<Pipeline>> build(const std::vector<DynamicMap>& operators);

  // Runs the entries through the operators, in order; then hands on what operators still hold.
  // Gives the entries that reached the end, in the order they reached it; the request's error
  // once it is done (looked at every so many entries).
  Result<std::vector<Entry>> run(const RequestContext& request, std::vector<Entry> entries);

  // What reaches the end of the pipeline, handed over in the order it reaches it.
  using Reached = std::function<void(Entry&&)>;
  class Runner;
  // A run over one batch, fed one entry at a time: what an entry gives is handed to `reached`
  // before feed() returns, so that a batch's entries need not all be held at once.
  class Run {
   public:
    // The operators see `request` (their searches are bounded by its deadline) for the run's life.
    Run(Pipeline& p, const RequestContext& request, Reached reached);
    Run(Run&&) noexcept;
    ~Run();
    // Runs the entry through the operators; the request's end (its deadline, its client gone),
    // looked at every few entries, is returned and nothing more should be fed.
    Error feed(Entry&& e);
    // Hands on what operators still hold, at the end of the batch; the request's end as feed.
    Error finish();

   private:
    std::unique_ptr<Runner> runner_;
    Pipeline* pipeline_;
    const RequestContext* request_;
    size_t fed_ = 0;
  };
  Run start(const RequestContext& request, Reached reached) {
    return Run(*this, request, std::move(reached));
  }

  // Whether no entry can leave the pipeline more than once (no operator copies an entry to
  // outputs that both reach the end): what an entry holds of its record is then in no other entry
  // that comes out.
  bool leavesOnce() const { return leavesOnce_; }

 private:
  std::vector<std::unique_ptr<Operator>> ops_;
  std::vector<int> flushOrder_;  // operators, upstream first
  bool leavesOnce_ = false;
};

}  // namespace platform::processors::logstransform::internal
