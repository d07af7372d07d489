// The transform processor's function tables: the standard editors and converters of each context,
// the processor's log and span functions (log_functions.h, span_functions.h) and its metric
// functions (metric context): convert_sum_to_gauge, convert_gauge_to_sum, extract_sum_metric,
// extract_count_metric, extract_percentile_metric, convert_summary_count_val_to_sum,
// convert_summary_sum_val_to_sum, convert_summary_quantile_val_to_gauge, copy_metric, scale_metric,
// aggregate_on_attributes, aggregate_on_attribute_value, convert_exponential_histogram_to_histogram
// and merge_histogram_buckets.
#pragma once

#include "platform/ottl/context.h"
#include "platform/ottl/function.h"
#include "platform/pdata/batch.h"

namespace platform::processors::transform {

ottl::FunctionTable functionsFor(ottl::ContextKind kind);

// The scope whose metrics the metric functions append new metrics to, while statements of the
// metric context run on this thread.
class ScopeMetricsInUse {
 public:
  explicit ScopeMetricsInUse(pdata::ScopeMetrics* sm);
  ~ScopeMetricsInUse();
  ScopeMetricsInUse(const ScopeMetricsInUse&) = delete;
  ScopeMetricsInUse& operator=(const ScopeMetricsInUse&) = delete;

  static pdata::ScopeMetrics* current();

 private:
  pdata::ScopeMetrics* previous_;
};

}  // namespace platform::processors::transform
