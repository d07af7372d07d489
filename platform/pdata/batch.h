// The in-memory telemetry batches and the OTLP message types they are made of.
//
// A batch (LogsData, MetricsData, TracesData) is one OTLP message of the data model of our own
// (platform/pdata/model) in a bump arena; the arena is shared by every batch made from it (one per
// request) and freed with the last of them. Batches move; copy them explicitly with clone().
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/pdata/model/model.h"
#include "platform/pdata/model/wire.h"

namespace platform::pdata {

// The batches are made of the messages of our own (platform/pdata/model).
using AnyValue = model::AnyValue;
using ArrayValue = model::ArrayValue;
using KeyValueList = model::KeyValueList;
using KeyValue = model::KeyValue;
using InstrumentationScope = model::InstrumentationScope;
using Resource = model::Resource;

using ResourceLogs = model::ResourceLogs;
using ScopeLogs = model::ScopeLogs;
using LogRecord = model::LogRecord;
using SeverityNumber = model::SeverityNumber;

using ResourceMetrics = model::ResourceMetrics;
using ScopeMetrics = model::ScopeMetrics;
using Metric = model::Metric;
using Gauge = model::Gauge;
using Sum = model::Sum;
using Histogram = model::Histogram;
using ExponentialHistogram = model::ExponentialHistogram;
using Summary = model::Summary;
using NumberDataPoint = model::NumberDataPoint;
using HistogramDataPoint = model::HistogramDataPoint;
using ExponentialHistogramDataPoint = model::ExponentialHistogramDataPoint;
using SummaryDataPoint = model::SummaryDataPoint;
using Exemplar = model::Exemplar;
using AggregationTemporality = model::AggregationTemporality;

using ResourceSpans = model::ResourceSpans;
using ScopeSpans = model::ScopeSpans;
using Span = model::Span;
using SpanEvent = model::SpanEvent;
using SpanLink = model::SpanLink;
using SpanKind = model::Span::SpanKind;
using Status = model::Status;
using StatusCode = model::Status::StatusCode;

using Arena = model::Arena;
using EntityRef = model::EntityRef;
using ExponentialHistogramBuckets = model::ExponentialHistogramDataPoint::Buckets;
// The enumerators of SeverityNumber and AggregationTemporality, as pdata::SEVERITY_NUMBER_INFO.
using model::AGGREGATION_TEMPORALITY_CUMULATIVE;
using model::AGGREGATION_TEMPORALITY_DELTA;
using model::AGGREGATION_TEMPORALITY_UNSPECIFIED;
using model::SEVERITY_NUMBER_DEBUG;
using model::SEVERITY_NUMBER_DEBUG2;
using model::SEVERITY_NUMBER_DEBUG3;
using model::SEVERITY_NUMBER_DEBUG4;
using model::SEVERITY_NUMBER_ERROR;
using model::SEVERITY_NUMBER_ERROR2;
using model::SEVERITY_NUMBER_ERROR3;
using model::SEVERITY_NUMBER_ERROR4;
using model::SEVERITY_NUMBER_FATAL;
using model::SEVERITY_NUMBER_FATAL2;
using model::SEVERITY_NUMBER_FATAL3;
using model::SEVERITY_NUMBER_FATAL4;
using model::SEVERITY_NUMBER_INFO;
using model::SEVERITY_NUMBER_INFO2;
using model::SEVERITY_NUMBER_INFO3;
using model::SEVERITY_NUMBER_INFO4;
using model::SEVERITY_NUMBER_TRACE;
using model::SEVERITY_NUMBER_TRACE2;
using model::SEVERITY_NUMBER_TRACE3;
using model::SEVERITY_NUMBER_TRACE4;
using model::SEVERITY_NUMBER_UNSPECIFIED;
using model::SEVERITY_NUMBER_WARN;
using model::SEVERITY_NUMBER_WARN2;
using model::SEVERITY_NUMBER_WARN3;
using model::SEVERITY_NUMBER_WARN4;

// A string argument for a setter of a message (`kv->set_key(pdata::str(view))`): the setters take
// a view and copy it into the batch's arena.
inline std::string_view str(std::string_view s) { return s; }

// Which data a Metric holds.
enum class MetricKind { Empty, Gauge, Sum, Histogram, ExponentialHistogram, Summary };
MetricKind metricKind(const Metric& m);
// The kind's name as the data model writes it: "Empty", "Gauge", "Sum", "Histogram",
// "ExponentialHistogram", "Summary".
std::string_view metricKindName(MetricKind k);

// Which value a NumberDataPoint holds.
enum class NumberValueKind { Empty, Int, Double };
NumberValueKind numberValueKind(const NumberDataPoint& p);

// A new arena for one request's batches; for a batch to be read from a text of `textSize` bytes,
// its first chunk is sized from it.
inline std::shared_ptr<Arena> newArena(size_t textSize = 0) { return model::newArena(textSize); }

template <class M>
using Batch = model::Batch<M>;
using LogsData = Batch<model::LogsData>;
using MetricsData = Batch<model::MetricsData>;
using TracesData = Batch<model::TracesData>;

// A batch's list of resources: its ResourceLogs, ResourceMetrics or ResourceSpans.
inline auto* mutableResources(LogsData& b) { return b->mutable_resource_logs(); }
inline auto* mutableResources(MetricsData& b) { return b->mutable_resource_metrics(); }
inline auto* mutableResources(TracesData& b) { return b->mutable_resource_spans(); }

// A new message of type M in `arena`, as batches make theirs.
template <class M>
M* make(Arena* arena) {
  return arena->make<M>(arena);
}

// The size in bytes of the batch encoded as the OTLP protobuf export request of its signal (the
// model's own function, so that a call found by argument-dependent lookup names the same one).
using model::OTLPSize;

// Record counts.
size_t logRecordCount(const LogsData& b);
size_t spanCount(const TracesData& b);
size_t dataPointCount(const MetricsData& b);
size_t dataPointCount(const Metric& m);

}  // namespace platform::pdata
