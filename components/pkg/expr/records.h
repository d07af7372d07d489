// Records: the DynamicMap an expression runs against, built fresh for one log record, span or data
// point, and the per-resource groups of them.
//
// Log record keys: "resource", "attributes", "body", "severity_enum", "severity_number" (32-bit
// integer), "timestamp" (point in time, UTC). Span record keys: "resource", "attributes",
// "span_duration_ms", "trace_kind", "trace_status_code", "trace_status_message". Data-point record
// keys: "resource", "attributes", "metric_name" and, for a number point holding a value,
// "datapoint_value". In every record "resource" is the caller's resource map object itself.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/pdata/batch.h"
#include "platform/pdata/dynamic_value.h"

namespace morvex::components::expr {

using platform::pdata::DynamicMap;
using platform::pdata::DynamicValue;

// Span kind (by its number) to text.
inline constexpr std::array<std::string_view, 6> spanKindToString = {
    "unspecified", "internal", "server", "client", "producer", "consumer"};
// Span status code (by its number) to text.
inline constexpr std::array<std::string_view, 3> spanStatusCodeToString = {"unset", "ok", "error"};

struct ResourceGroup {
  std::shared_ptr<DynamicMap> Resource;
  std::vector<DynamicMap> Records;
};

struct SpanResourceGroup {
  std::shared_ptr<DynamicMap> Resource;
  std::vector<DynamicMap> Spans;
};

struct DatapointResourceGroup {
  std::shared_ptr<DynamicMap> Resource;
  std::vector<DynamicMap> Datapoints;
};

// The text of a severity number: "Unspecified", "Trace" ... "Fatal4"; empty outside 0..24.
std::string_view severityEnumText(int32_t severityNumber);

DynamicMap ConvertToRecord(const platform::pdata::LogRecord& record,
                           const std::shared_ptr<DynamicMap>& resource);
std::vector<ResourceGroup> ConvertToResourceGroups(const platform::pdata::LogsData& logs);

DynamicMap convertToSpan(const platform::pdata::Span& span,
                         const std::shared_ptr<DynamicMap>& resource);
std::vector<SpanResourceGroup> ConvertToSpanResourceGroups(
    const platform::pdata::TracesData& traces);

// One record per data point of a gauge, sum, histogram, exponential histogram or summary.
std::vector<DynamicMap> convertMetricToDatapoints(const platform::pdata::Metric& metric,
                                                  const std::shared_ptr<DynamicMap>& resource);
DynamicMap convertNumberDatapoint(const platform::pdata::NumberDataPoint& point,
                                  const std::shared_ptr<DynamicMap>& resource,
                                  std::string_view metricName);
// For NumberDataPoint, HistogramDataPoint, ExponentialHistogramDataPoint and SummaryDataPoint.
template <class Point>
DynamicMap convertGenericDatapoint(const Point& point, const std::shared_ptr<DynamicMap>& resource,
                                   std::string_view metricName);
// One group per resource.
std::vector<DatapointResourceGroup> ConvertToDatapointResourceGroup(
    const platform::pdata::MetricsData& metrics);

extern template DynamicMap convertGenericDatapoint(const platform::pdata::NumberDataPoint&,
                                                   const std::shared_ptr<DynamicMap>&,
                                                   std::string_view);
extern template DynamicMap convertGenericDatapoint(const platform::pdata::HistogramDataPoint&,
                                                   const std::shared_ptr<DynamicMap>&,
                                                   std::string_view);
extern template DynamicMap convertGenericDatapoint(
    const platform::pdata::ExponentialHistogramDataPoint&, const std::shared_ptr<DynamicMap>&,
    std::string_view);
extern template DynamicMap convertGenericDatapoint(const platform::pdata::SummaryDataPoint&,
                                                   const std::shared_ptr<DynamicMap>&,
                                                   std::string_view);

}  // namespace morvex::components::expr
