// The sampling processor: drops a random share of the spans, log records or metrics of a batch
// that satisfy an OTTL condition, each selected item on its own draw. What remains keeps its
// order; scopes and resources left empty are removed. A metric is dropped or kept with all its
// data points.
#pragma once

#include <optional>
#include <string>

#include "components/pkg/expr/ottl_expression.h"
#include "components/processor/samplingprocessor/config.h"
#include "platform/component/component.h"
#include "platform/random/random.h"

namespace morvex::components::samplingprocessor {

namespace pdata = platform::pdata;
using platform::RequestContext;
using platform::Result;

class samplingProcessor {
 public:
  // A processor for the signal whose condition is given; `random` draws in [0, 1).
  samplingProcessor(const Config& cfg, platform::random::Float64Source random,
                    std::optional<expr::OTTLCondition<expr::OTTLSpanContext>> spanCondition,
                    std::optional<expr::OTTLCondition<expr::OTTLLogRecordContext>> logCondition,
                    std::optional<expr::OTTLCondition<expr::OTTLMetricContext>> metricCondition);

  Result<pdata::TracesData> processTraces(const RequestContext& ctx, pdata::TracesData td) const;
  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld) const;
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md) const;

 private:
  // Whether the batch passes untouched (ratio 0 or the condition "false"), or is emptied whole
  // (ratio 1 with the condition "true").
  enum class Shortcut { None, Keep, Empty };
  Shortcut shortcut() const;
  // One draw: true when the item goes.
  bool draw() const;
  template <class Condition, class MakeContext>
  auto dropTest(const RequestContext& ctx, const Condition& condition,
                MakeContext makeContext) const;

  double dropCutOffRatio;
  std::string conditionString;
  platform::random::Float64Source random;
  std::optional<expr::OTTLCondition<expr::OTTLSpanContext>> spanCondition;
  std::optional<expr::OTTLCondition<expr::OTTLLogRecordContext>> logCondition;
  std::optional<expr::OTTLCondition<expr::OTTLMetricContext>> metricCondition;
};

}  // namespace morvex::components::samplingprocessor
