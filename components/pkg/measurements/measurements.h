// Throughput measurements: how much telemetry passes a processor, kept as cumulative counters that
// a managing agent can collect. `ThroughputMeasurements` holds the counters of one processor;
// MeasureLogs, MeasureMetrics and MeasureTraces measure one batch; OTLPThroughputMeasurements
// turns a counter set into OTLP Sum metrics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/metrics/metrics.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/slices.h"

namespace morvex::components::measurements {

using platform::Error;
using platform::RequestContext;
using platform::Result;
namespace pdata = platform::pdata;
namespace metrics = platform::metrics;

// Extra attributes, by key.
using Labels = std::map<std::string, std::string>;
// Attributes in the order they are written.
using OrderedLabels = std::vector<std::pair<std::string, std::string>>;
// Sets `key` in `labels`: in place when present, else appended.
void putLabel(OrderedLabels& labels, const std::string& key, const std::string& value);

// The instrumentation scope of the counters' meter.
inline constexpr std::string_view kScopeName = "components/pkg/measurements";
// The counters' instrument names: this prefix and the counter's suffix.
inline constexpr std::string_view kMetricPrefix = "otelcol_processor_throughputmeasurement_";

// The figures of one batch.
struct Measurement {
  int64_t Size = 0;      // the batch's OTLPSize in bytes
  int64_t Count = 0;     // log records, data points of every metric kind, or spans
  int64_t RawBytes = 0;  // raw log bytes, logs only and when asked for
  bool HasRawBytes = false;
};

// One cumulative counter: every addition goes to the instrument with the fixed attribute set and
// to the running total.
class int64Counter {
 public:
  int64Counter(std::shared_ptr<metrics::Counter<int64_t>> counter,
               std::shared_ptr<const metrics::Attributes> attributes)
      : counter_(std::move(counter)), attributes_(std::move(attributes)) {}

  void Add(const RequestContext& ctx, int64_t delta);
  int64_t Val() const { return val_.load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<metrics::Counter<int64_t>> counter_;
  std::atomic<int64_t> val_{0};
  std::shared_ptr<const metrics::Attributes> attributes_;
};

// The counters of one processor, in the order of their table; all share one attribute set.
class ThroughputMeasurements {
 public:
  enum Which {
    logSize,
    metricSize,
    traceSize,
    logCount,
    datapointCount,
    spanCount,
    logRawBytes,
    logSizeRejected,
    metricSizeRejected,
    traceSizeRejected,
    logCountRejected,
    datapointCountRejected,
    spanCountRejected,
    logRawBytesRejected,
    kCounters
  };

  // The counter's name suffix, unit and description.
  struct CounterInfo {
    std::string_view suffix;
    std::string_view unit;
    std::string_view description;
  };
  static const std::array<CounterInfo, kCounters>& counterTable();

  void RecordLogs(const RequestContext& ctx, const Measurement& m);
  void RecordRejectedLogs(const RequestContext& ctx, const Measurement& m);
  void RecordMetrics(const RequestContext& ctx, const Measurement& m);
  void RecordRejectedMetrics(const RequestContext& ctx, const Measurement& m);
  void RecordTraces(const RequestContext& ctx, const Measurement& m);
  void RecordRejectedTraces(const RequestContext& ctx, const Measurement& m);

  void AddLogs(const RequestContext& ctx, const pdata::LogsData& ld, bool measureRawBytes);
  void AddMetrics(const RequestContext& ctx, const pdata::MetricsData& md);
  void AddTraces(const RequestContext& ctx, const pdata::TracesData& td);

  int64_t LogSize() const { return val(logSize); }
  int64_t MetricSize() const { return val(metricSize); }
  int64_t TraceSize() const { return val(traceSize); }
  int64_t LogCount() const { return val(logCount); }
  int64_t DatapointCount() const { return val(datapointCount); }
  int64_t SpanCount() const { return val(spanCount); }
  int64_t LogRawBytes() const { return val(logRawBytes); }
  // The running total of any counter, the refused ones included (for tests and the export).
  int64_t val(Which w) const { return counters_[w]->Val(); }

  // Sorted by key, one value per key.
  const metrics::Attributes& Attributes() const { return *attributes_; }
  // Advanced by one for every accepted batch, before its additions.
  int64_t SequenceNumber() const { return sequence_.load(std::memory_order_acquire); }

 private:
  friend Result<std::shared_ptr<ThroughputMeasurements>> NewThroughputMeasurements(
      metrics::MeterProvider&, const std::string&, const Labels&);
  ThroughputMeasurements() = default;

  void add(const RequestContext& ctx, Which w, int64_t delta) { counters_[w]->Add(ctx, delta); }
  void advance() { sequence_.fetch_add(1, std::memory_order_acq_rel); }

  std::array<std::unique_ptr<int64Counter>, kCounters> counters_;
  std::shared_ptr<const metrics::Attributes> attributes_;
  std::atomic<int64_t> sequence_{0};
};

// The counters of the processor `processorID` (the ComponentID text form) with the attribute set
// "processor" = processorID plus `extra` (sorted by key; an extra "processor" replaces the id).
// Error: "create %s counter: %w" with the suffix of the first counter that cannot be made.
Result<std::shared_ptr<ThroughputMeasurements>> NewThroughputMeasurements(
    metrics::MeterProvider& provider, const std::string& processorID, const Labels& extra);

Measurement MeasureLogs(const pdata::LogsData& ld, bool measureRawBytes);
Measurement MeasureMetrics(const pdata::MetricsData& md);
Measurement MeasureTraces(const pdata::TracesData& td);

// The raw bytes of a log batch: per record the length of its first "log.record.original"
// attribute when that is a string (0 when it holds another kind), else the length of the body's
// text form.
int64_t logRawBytes(const pdata::LogsData& ld);

// Appends the accepted totals of `tm` to `out` as Sum metrics (the count metrics only when
// `includeCountMetrics`); counters whose total is 0 are left out; every point carries the set's
// attributes and then `extra`, all with one time stamp: the time of `clock` (the system's when
// null).
void OTLPThroughputMeasurements(
    const ThroughputMeasurements& tm, bool includeCountMetrics, const Labels& extra,
    pdata::List<pdata::Metric>* out,
    const std::shared_ptr<const platform::clock::Clock>& clock = nullptr);
// The same with the extras in the given order.
void exportThroughputMeasurements(
    const ThroughputMeasurements& tm, bool includeCountMetrics, const OrderedLabels& extra,
    pdata::List<pdata::Metric>* out,
    const std::shared_ptr<const platform::clock::Clock>& clock = nullptr);

}  // namespace morvex::components::measurements
