// The filter processor: drops resources, scopes, spans, span events, metrics, data points and log
// records for which any of its conditions holds, and the scopes and resources left empty.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/component/component.h"
#include "platform/ottl/ottl.h"
#include "platform/processors/filter/config.h"
#include "platform/processors/filter/metric_expressions.h"
#include "platform/processors/shared/matcher.h"

namespace platform::processors::filter {

// The conditions of one context: one sequence per group, each with its own error mode. An item
// is dropped when any sequence holds; a failure under "propagate" ends the batch, and so does the
// end of the request (checked before each condition).
class Level {
 public:
  bool empty() const { return groups_.empty(); }
  void add(ottl::ConditionSequence seq) { groups_.push_back(std::move(seq)); }
  Result<bool> holds(const RequestContext& request, ottl::TransformContext& ctx) const;

 private:
  std::vector<ottl::ConditionSequence> groups_;
};

class filterProcessor {
 public:
  // Errors: a condition that does not parse, a context that cannot be inferred, an unknown
  // context (those of every block and group of the signal, joined by "; "), an unknown error
  // mode, a match block the matcher refuses.
  static Result<std::shared_ptr<filterProcessor>> create(const component::ProcessorSettings& set,
                                                         const Config& cfg,
                                                         component::Signal signal);

  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld) const;
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md) const;
  Result<pdata::TracesData> processTraces(const RequestContext& ctx, pdata::TracesData td) const;

 private:
  filterProcessor() = default;

  bool empty() const {
    return resource_.empty() && scope_.empty() && item_.empty() && child_.empty() && !legacy_ &&
           !legacyMetrics_ && !includeExpr_ && !excludeExpr_;
  }

  // From the top down: resource, scope, the signal's item (span, metric, log record) and the
  // item's children (span events, data points).
  Level resource_, scope_, item_, child_;
  std::optional<shared::SkipExpr> legacy_;  // logs and spans: include/exclude
  std::optional<shared::SkipExpr> legacyMetrics_;
  // Metrics: include/exclude of match type "expr".
  std::optional<MetricExpressions> includeExpr_, excludeExpr_;
};

}  // namespace platform::processors::filter
