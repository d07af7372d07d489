// The operator pipeline: the operators of a configuration connected by their outputs (by default
// each to the next one, the last to the end), checked to form a directed acyclic graph, and run
// over a batch's entries.
#pragma once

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

 private:
  class Runner;
  std::vector<std::unique_ptr<Operator>> ops_;
  std::vector<int> flushOrder_;  // operators, upstream first
};

}  // namespace platform::processors::logstransform::internal
