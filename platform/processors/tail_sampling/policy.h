// The sampling policies: each looks at a whole trace and answers with a decision.
#pragma once

#include <absl/time/time.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/processors/shared/traces.h"
#include "platform/processors/tail_sampling/config.h"

namespace platform::processors::tail_sampling {

enum class Decision {
  Unspecified,
  Sampled,
  NotSampled,
  Dropped,           // drop: the trace is not sampled whatever the other policies say
  InvertSampled,     // an inverted match that samples, unless another policy says not sampled
  InvertNotSampled,  // an inverted match that rules the trace out
};

// What a policy sees of a trace.
struct TraceView {
  std::string_view id;  // the 16 bytes of the trace id
  shared::TraceParts& trace;
  absl::Time now;  // the time of the decision
  // The request the spans came with (none: no bound): its deadline bounds the policies' searches
  // (strings::checkSearch) and conditions over the caller's values.
  const RequestContext* request = nullptr;
};

class Evaluator {
 public:
  virtual ~Evaluator() = default;
  // An error ends the evaluation of this policy only (see the processor).
  virtual Result<Decision> evaluate(TraceView& t) = 0;
};

// The evaluator of a policy of the list, of any type; "unknown sampling policy type <type>" for a
// type that is not one of the published ones (and, drop and composite inside and, drop or not,
// and drop, not and composite inside composite, are unknown there).
Result<std::unique_ptr<Evaluator>> buildPolicy(const PolicyCfg& cfg);

// The final decision over the decisions of the policies, in order: any drop or inverted not
// sampled rules the trace out; otherwise any sampled, or any inverted sampled with no not sampled,
// keeps it.
bool finalSampled(const std::vector<Decision>& decisions);

// The probabilistic policy's hash: 64-bit FNV-1a over the salt and the trace id.
uint64_t traceHash(std::string_view salt, std::string_view traceId);

}  // namespace platform::processors::tail_sampling
