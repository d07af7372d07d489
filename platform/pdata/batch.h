// The in-memory telemetry batches and the OTLP message types they are made of.
//
// A batch (LogsData, MetricsData, TracesData) owns one OTLP message that lives on a protobuf arena;
// the arena is shared by every batch made from it (one per request), so moving records between
// batches of one request never copies them. Batches move; copy them explicitly with clone().
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/pdata/generated.h"
#if MORVEX_OWN_MODEL
#include "platform/pdata/model/model.h"
#include "platform/pdata/model/wire.h"
#endif

namespace platform::pdata {

#if MORVEX_OWN_MODEL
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
using model::SEVERITY_NUMBER_UNSPECIFIED;
using model::SEVERITY_NUMBER_TRACE;
using model::SEVERITY_NUMBER_TRACE2;
using model::SEVERITY_NUMBER_TRACE3;
using model::SEVERITY_NUMBER_TRACE4;
using model::SEVERITY_NUMBER_DEBUG;
using model::SEVERITY_NUMBER_DEBUG2;
using model::SEVERITY_NUMBER_DEBUG3;
using model::SEVERITY_NUMBER_DEBUG4;
using model::SEVERITY_NUMBER_INFO;
using model::SEVERITY_NUMBER_INFO2;
using model::SEVERITY_NUMBER_INFO3;
using model::SEVERITY_NUMBER_INFO4;
using model::SEVERITY_NUMBER_WARN;
using model::SEVERITY_NUMBER_WARN2;
using model::SEVERITY_NUMBER_WARN3;
using model::SEVERITY_NUMBER_WARN4;
using model::SEVERITY_NUMBER_ERROR;
using model::SEVERITY_NUMBER_ERROR2;
using model::SEVERITY_NUMBER_ERROR3;
using model::SEVERITY_NUMBER_ERROR4;
using model::SEVERITY_NUMBER_FATAL;
using model::SEVERITY_NUMBER_FATAL2;
using model::SEVERITY_NUMBER_FATAL3;
using model::SEVERITY_NUMBER_FATAL4;
using model::AGGREGATION_TEMPORALITY_UNSPECIFIED;
using model::AGGREGATION_TEMPORALITY_DELTA;
using model::AGGREGATION_TEMPORALITY_CUMULATIVE;
#else
using AnyValue = otlpcommon::AnyValue;
using ArrayValue = otlpcommon::ArrayValue;
using KeyValueList = otlpcommon::KeyValueList;
using KeyValue = otlpcommon::KeyValue;
using InstrumentationScope = otlpcommon::InstrumentationScope;
using Resource = otlpresource::Resource;

using ResourceLogs = otlplogs::ResourceLogs;
using ScopeLogs = otlplogs::ScopeLogs;
using LogRecord = otlplogs::LogRecord;
using SeverityNumber = otlplogs::SeverityNumber;

using ResourceMetrics = otlpmetrics::ResourceMetrics;
using ScopeMetrics = otlpmetrics::ScopeMetrics;
using Metric = otlpmetrics::Metric;
using Gauge = otlpmetrics::Gauge;
using Sum = otlpmetrics::Sum;
using Histogram = otlpmetrics::Histogram;
using ExponentialHistogram = otlpmetrics::ExponentialHistogram;
using Summary = otlpmetrics::Summary;
using NumberDataPoint = otlpmetrics::NumberDataPoint;
using HistogramDataPoint = otlpmetrics::HistogramDataPoint;
using ExponentialHistogramDataPoint = otlpmetrics::ExponentialHistogramDataPoint;
using SummaryDataPoint = otlpmetrics::SummaryDataPoint;
using Exemplar = otlpmetrics::Exemplar;
using AggregationTemporality = otlpmetrics::AggregationTemporality;

using ResourceSpans = otlptrace::ResourceSpans;
using ScopeSpans = otlptrace::ScopeSpans;
using Span = otlptrace::Span;
using SpanEvent = otlptrace::Span_Event;
using SpanLink = otlptrace::Span_Link;
using SpanKind = otlptrace::Span_SpanKind;
using Status = otlptrace::Status;
using StatusCode = otlptrace::Status_StatusCode;

using Arena = google::protobuf::Arena;
using EntityRef = otlpcommon::EntityRef;
using ExponentialHistogramBuckets = otlpmetrics::ExponentialHistogramDataPoint_Buckets;
// The enumerators of SeverityNumber and AggregationTemporality, as pdata::SEVERITY_NUMBER_INFO.
using otlplogs::SEVERITY_NUMBER_UNSPECIFIED;
using otlplogs::SEVERITY_NUMBER_TRACE;
using otlplogs::SEVERITY_NUMBER_TRACE2;
using otlplogs::SEVERITY_NUMBER_TRACE3;
using otlplogs::SEVERITY_NUMBER_TRACE4;
using otlplogs::SEVERITY_NUMBER_DEBUG;
using otlplogs::SEVERITY_NUMBER_DEBUG2;
using otlplogs::SEVERITY_NUMBER_DEBUG3;
using otlplogs::SEVERITY_NUMBER_DEBUG4;
using otlplogs::SEVERITY_NUMBER_INFO;
using otlplogs::SEVERITY_NUMBER_INFO2;
using otlplogs::SEVERITY_NUMBER_INFO3;
using otlplogs::SEVERITY_NUMBER_INFO4;
using otlplogs::SEVERITY_NUMBER_WARN;
using otlplogs::SEVERITY_NUMBER_WARN2;
using otlplogs::SEVERITY_NUMBER_WARN3;
using otlplogs::SEVERITY_NUMBER_WARN4;
using otlplogs::SEVERITY_NUMBER_ERROR;
using otlplogs::SEVERITY_NUMBER_ERROR2;
using otlplogs::SEVERITY_NUMBER_ERROR3;
using otlplogs::SEVERITY_NUMBER_ERROR4;
using otlplogs::SEVERITY_NUMBER_FATAL;
using otlplogs::SEVERITY_NUMBER_FATAL2;
using otlplogs::SEVERITY_NUMBER_FATAL3;
using otlplogs::SEVERITY_NUMBER_FATAL4;
using otlpmetrics::AGGREGATION_TEMPORALITY_UNSPECIFIED;
using otlpmetrics::AGGREGATION_TEMPORALITY_DELTA;
using otlpmetrics::AGGREGATION_TEMPORALITY_CUMULATIVE;
#endif

// A string argument for a setter of a message (`kv->set_key(pdata::str(view))`): the generated
// classes take std::string (or a pointer and a length), the model's setters take a view and copy
// it into the batch's arena.
#if MORVEX_OWN_MODEL
inline std::string_view str(std::string_view s) { return s; }
#else
inline std::string str(std::string_view s) { return std::string(s); }
#endif

// Which data a Metric holds.
enum class MetricKind { Empty, Gauge, Sum, Histogram, ExponentialHistogram, Summary };
MetricKind metricKind(const Metric& m);
// The kind's name as the data model writes it: "Empty", "Gauge", "Sum", "Histogram",
// "ExponentialHistogram", "Summary".
std::string_view metricKindName(MetricKind k);

// Which value a NumberDataPoint holds.
enum class NumberValueKind { Empty, Int, Double };
NumberValueKind numberValueKind(const NumberDataPoint& p);

#if MORVEX_OWN_MODEL
// A new arena for one request's batches; for a batch to be read from a text of `textSize` bytes,
// its first chunk is sized from it.
inline std::shared_ptr<Arena> newArena(size_t textSize = 0) { return model::newArena(textSize); }

template <class M>
using Batch = model::Batch<M>;
using LogsData = Batch<model::LogsData>;
using MetricsData = Batch<model::MetricsData>;
using TracesData = Batch<model::TracesData>;

// A new message of type M in `arena`, as batches make theirs.
template <class M>
M* make(Arena* arena) {
  return arena->make<M>(arena);
}

// The size in bytes of the batch encoded as the OTLP protobuf export request of its signal (the
// model's own function, so that a call found by argument-dependent lookup names the same one).
using model::OTLPSize;
#else
// A new arena for one request's batches: blocks start at 64 KiB and grow to 1 MiB, so decoding a
// large batch takes few allocations, and blocks of one size make up most of a large batch, which
// the allocator reuses from one request to the next without splitting larger ones. For a batch
// to be read from a text of `textSize` bytes, the first block is sized from it (up to 1 MiB).
std::shared_ptr<Arena> newArena(size_t textSize = 0);

template <class Proto>
class Batch {
 public:
  // An empty batch on a new arena.
  Batch() : Batch(newArena()) {}
  // An empty batch on the given arena.
  explicit Batch(std::shared_ptr<Arena> arena)
      : arena_(std::move(arena)), msg_(Arena::CreateMessage<Proto>(arena_.get())) {}

  Batch(Batch&& o) noexcept : arena_(std::move(o.arena_)), msg_(std::exchange(o.msg_, nullptr)) {}
  Batch& operator=(Batch&& o) noexcept {
    arena_ = std::move(o.arena_);
    msg_ = std::exchange(o.msg_, nullptr);
    return *this;
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  Proto& operator*() { return *msg_; }
  const Proto& operator*() const { return *msg_; }
  Proto* operator->() { return msg_; }
  const Proto* operator->() const { return msg_; }
  Proto* get() { return msg_; }
  const Proto* get() const { return msg_; }

  const std::shared_ptr<Arena>& arena() const { return arena_; }

  // An empty batch on the same arena.
  Batch makeEmpty() const { return Batch(arena_); }
  // A deep copy on the same arena.
  Batch clone() const {
    Batch out(arena_);
    out.msg_->CopyFrom(*msg_);
    return out;
  }

 private:
  std::shared_ptr<Arena> arena_;
  Proto* msg_;
};

using LogsData = Batch<otlplogs::LogsData>;
using MetricsData = Batch<otlpmetrics::MetricsData>;
using TracesData = Batch<otlptrace::TracesData>;

// The size in bytes of the batch encoded as the OTLP protobuf export request of its signal.
template <class Proto>
size_t OTLPSize(const Batch<Proto>& b) {
  return b->ByteSizeLong();
}

// A new message (or list: make<KeyValues>) of type M in `arena`, as batches make theirs.
template <class M>
M* make(Arena* arena) {
  return Arena::CreateMessage<M>(arena);
}
#endif

// Record counts.
size_t logRecordCount(const LogsData& b);
size_t spanCount(const TracesData& b);
size_t dataPointCount(const MetricsData& b);
size_t dataPointCount(const Metric& m);

}  // namespace platform::pdata
