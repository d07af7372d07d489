// Aggregation of a metric's data points that share their attributes (sum, max, min, mean, median,
// count for gauges and sums; sum for histograms and exponential histograms).
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/pdata/batch.h"

namespace platform::processors::transform {

enum class AggregationType { Sum, Max, Min, Mean, Median, Count };

// "sum", "max", "min", "mean", "median", "count" (case-sensitive).
Result<AggregationType> aggregationType(std::string_view name);

// Replaces the metric's data points by one per distinct attribute set, in the order each set first
// appears. Histograms and exponential histograms take only "sum"; summaries are refused with
// "<function> does not support aggregating Summary metrics".
Error aggregateDataPoints(pdata::Metric& m, AggregationType type, std::string_view function);

}  // namespace platform::processors::transform
