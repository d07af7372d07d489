// The in-memory telemetry batches and the OTLP message types they are made of.
//
// A batch (LogsData, MetricsData, TracesData) owns one OTLP message that lives on a protobuf arena;
// the arena is shared by every batch made from it (one per request), so moving records between
// batches of one request never copies them. Batches move; copy them explicitly with clone().
#pragma once

#include <google/protobuf/arena.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "opentelemetry/proto/common/v1/common.pb.h"
#include "opentelemetry/proto/logs/v1/logs.pb.h"
#include "opentelemetry/proto/metrics/v1/metrics.pb.h"
#include "opentelemetry/proto/resource/v1/resource.pb.h"
#include "opentelemetry/proto/trace/v1/trace.pb.h"

namespace platform::pdata {

namespace otlpcommon = opentelemetry::proto::common::v1;
namespace otlpresource = opentelemetry::proto::resource::v1;
namespace otlplogs = opentelemetry::proto::logs::v1;
namespace otlpmetrics = opentelemetry::proto::metrics::v1;
namespace otlptrace = opentelemetry::proto::trace::v1;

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

// Which data a Metric holds.
enum class MetricKind { Empty, Gauge, Sum, Histogram, ExponentialHistogram, Summary };
MetricKind metricKind(const Metric& m);
// The kind's name as the data model writes it: "Empty", "Gauge", "Sum", "Histogram",
// "ExponentialHistogram", "Summary".
std::string_view metricKindName(MetricKind k);

// Which value a NumberDataPoint holds.
enum class NumberValueKind { Empty, Int, Double };
NumberValueKind numberValueKind(const NumberDataPoint& p);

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

// Record counts.
size_t logRecordCount(const LogsData& b);
size_t spanCount(const TracesData& b);
size_t dataPointCount(const MetricsData& b);
size_t dataPointCount(const Metric& m);

}  // namespace platform::pdata
