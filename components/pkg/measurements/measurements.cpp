#include "components/pkg/measurements/measurements.h"

#include <algorithm>
#include <utility>

#include "platform/pdata/attributes.h"

namespace morvex::components::measurements {

namespace errors = platform::errors;
using TM = ThroughputMeasurements;

const std::array<TM::CounterInfo, TM::kCounters>& TM::counterTable() {
  static const std::array<CounterInfo, kCounters> table{{
      {"log_data_size", "By", "Size of the log payloads accepted downstream of the processor"},
      {"metric_data_size", "By",
       "Size of the metric payloads accepted downstream of the processor"},
      {"trace_data_size", "By", "Size of the trace payloads accepted downstream of the processor"},
      {"log_count", "{logs}", "Count of the log records accepted downstream of the processor"},
      {"metric_count", "{datapoints}",
       "Count of the datapoints accepted downstream of the processor"},
      {"trace_count", "{spans}", "Count of the spans accepted downstream of the processor"},
      {"log_raw_bytes", "By",
       "Size of the original log content accepted downstream of the processor"},
      {"log_data_size_rejected", "By",
       "Size of the log payloads refused downstream of the processor"},
      {"metric_data_size_rejected", "By",
       "Size of the metric payloads refused downstream of the processor"},
      {"trace_data_size_rejected", "By",
       "Size of the trace payloads refused downstream of the processor"},
      {"log_count_rejected", "{logs}",
       "Count of the log records refused downstream of the processor"},
      {"metric_count_rejected", "{datapoints}",
       "Count of the datapoints refused downstream of the processor"},
      {"trace_count_rejected", "{spans}", "Count of the spans refused downstream of the processor"},
      {"log_raw_bytes_rejected", "By",
       "Size of the original log content refused downstream of the processor"},
  }};
  return table;
}

void int64Counter::Add(const RequestContext&, int64_t delta) {
  counter_->add(delta, *attributes_);
  val_.fetch_add(delta, std::memory_order_relaxed);
}

Result<std::shared_ptr<TM>> NewThroughputMeasurements(metrics::MeterProvider& provider,
                                                      const std::string& processorID,
                                                      const Labels& extra) {
  std::shared_ptr<metrics::Meter> meter = provider.meter(kScopeName);
  // "processor" first, then the extras; sorted by key with the later entry winning.
  std::vector<metrics::Attribute> list;
  list.push_back({"processor", processorID});
  for (const auto& [k, v] : extra) list.push_back({k, v});
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.key < b.key; });
  auto attrs = std::make_shared<metrics::Attributes>();
  for (auto& a : list) {
    if (!attrs->empty() && attrs->back().key == a.key) {
      attrs->back() = std::move(a);
    } else {
      attrs->push_back(std::move(a));
    }
  }
  std::shared_ptr<TM> tm(new TM());
  tm->attributes_ = attrs;
  const auto& table = TM::counterTable();
  for (size_t i = 0; i < table.size(); ++i) {
    const std::string suffix(table[i].suffix);
    auto counter = meter->int64Counter(std::string(kMetricPrefix) + suffix,
                                       {.description = std::string(table[i].description),
                                        .unit = std::string(table[i].unit),
                                        .bucketBounds = {}});
    if (!counter.ok()) return errors::wrap("create " + suffix + " counter", counter.error());
    tm->counters_[i] = std::make_unique<int64Counter>(std::move(*counter), attrs);
  }
  return tm;
}

void TM::RecordLogs(const RequestContext& ctx, const Measurement& m) {
  advance();
  if (m.HasRawBytes) add(ctx, logRawBytes, m.RawBytes);
  add(ctx, logSize, m.Size);
  add(ctx, logCount, m.Count);
}

void TM::RecordRejectedLogs(const RequestContext& ctx, const Measurement& m) {
  if (m.HasRawBytes) add(ctx, logRawBytesRejected, m.RawBytes);
  add(ctx, logSizeRejected, m.Size);
  add(ctx, logCountRejected, m.Count);
}

void TM::RecordMetrics(const RequestContext& ctx, const Measurement& m) {
  advance();
  add(ctx, metricSize, m.Size);
  add(ctx, datapointCount, m.Count);
}

void TM::RecordRejectedMetrics(const RequestContext& ctx, const Measurement& m) {
  add(ctx, metricSizeRejected, m.Size);
  add(ctx, datapointCountRejected, m.Count);
}

void TM::RecordTraces(const RequestContext& ctx, const Measurement& m) {
  advance();
  add(ctx, traceSize, m.Size);
  add(ctx, spanCount, m.Count);
}

void TM::RecordRejectedTraces(const RequestContext& ctx, const Measurement& m) {
  add(ctx, traceSizeRejected, m.Size);
  add(ctx, spanCountRejected, m.Count);
}

void TM::AddLogs(const RequestContext& ctx, const pdata::LogsData& ld, bool measureRawBytes) {
  RecordLogs(ctx, MeasureLogs(ld, measureRawBytes));
}

void TM::AddMetrics(const RequestContext& ctx, const pdata::MetricsData& md) {
  RecordMetrics(ctx, MeasureMetrics(md));
}

void TM::AddTraces(const RequestContext& ctx, const pdata::TracesData& td) {
  RecordTraces(ctx, MeasureTraces(td));
}

Measurement MeasureLogs(const pdata::LogsData& ld, bool measureRawBytes) {
  Measurement m;
  m.Size = static_cast<int64_t>(pdata::OTLPSize(ld));
  m.Count = static_cast<int64_t>(pdata::logRecordCount(ld));
  if (measureRawBytes) {
    m.RawBytes = logRawBytes(ld);
    m.HasRawBytes = true;
  }
  return m;
}

Measurement MeasureMetrics(const pdata::MetricsData& md) {
  return {.Size = static_cast<int64_t>(pdata::OTLPSize(md)),
          .Count = static_cast<int64_t>(pdata::dataPointCount(md))};
}

Measurement MeasureTraces(const pdata::TracesData& td) {
  return {.Size = static_cast<int64_t>(pdata::OTLPSize(td)),
          .Count = static_cast<int64_t>(pdata::spanCount(td))};
}

int64_t logRawBytes(const pdata::LogsData& ld) {
  int64_t n = 0;
  for (const auto& rl : ld->resource_logs()) {
    for (const auto& sl : rl.scope_logs()) {
      for (const auto& rec : sl.log_records()) {
        const pdata::AnyValue* original =
            pdata::getAttribute(rec.attributes(), "log.record.original");
        if (original != nullptr) {
          if (original->value_case() == pdata::AnyValue::kStringValue) {
            n += static_cast<int64_t>(original->string_value().size());
          }
        } else {
          n += static_cast<int64_t>(pdata::asText(rec.body()).size());
        }
      }
    }
  }
  return n;
}

void putLabel(OrderedLabels& labels, const std::string& key, const std::string& value) {
  auto it =
      std::find_if(labels.begin(), labels.end(), [&](const auto& e) { return e.first == key; });
  if (it != labels.end()) {
    it->second = value;
  } else {
    labels.emplace_back(key, value);
  }
}

void OTLPThroughputMeasurements(const TM& tm, bool includeCountMetrics, const Labels& extra,
                                pdata::List<pdata::Metric>* out,
                                const std::shared_ptr<const platform::clock::Clock>& clock) {
  exportThroughputMeasurements(tm, includeCountMetrics, OrderedLabels(extra.begin(), extra.end()),
                               out, clock);
}

void exportThroughputMeasurements(const TM& tm, bool includeCountMetrics,
                                  const OrderedLabels& extra, pdata::List<pdata::Metric>* out,
                                  const std::shared_ptr<const platform::clock::Clock>& clock) {
  // The set's string entries in key order, then the extras: a key already present is overwritten
  // in place, a new one appended.
  OrderedLabels attrs;
  for (const auto& a : tm.Attributes()) {
    if (const auto* s = std::get_if<std::string>(&a.value)) attrs.emplace_back(a.key, *s);
  }
  for (const auto& [k, v] : extra) putLabel(attrs, k, v);
  const auto now =
      static_cast<uint64_t>(absl::ToUnixNanos(platform::clock::orSystem(clock)->now()));
  std::vector<TM::Which> which = {TM::logSize, TM::metricSize, TM::traceSize, TM::logRawBytes};
  if (includeCountMetrics) {
    which.insert(which.end(), {TM::logCount, TM::datapointCount, TM::spanCount});
  }
  for (TM::Which w : which) {
    const int64_t total = tm.val(w);
    if (total == 0) continue;
    pdata::Metric& m = *out->Add();
    m.set_name(std::string(kMetricPrefix) + std::string(TM::counterTable()[w].suffix));
    pdata::Sum* sum = m.mutable_sum();
    sum->set_is_monotonic(false);
    pdata::NumberDataPoint* p = sum->add_data_points();
    p->set_as_int(total);
    p->set_time_unix_nano(now);
    for (const auto& [k, v] : attrs) {
      pdata::KeyValue* kv = p->add_attributes();
      kv->set_key(k);
      kv->mutable_value()->set_string_value(v);
    }
  }
}

}  // namespace morvex::components::measurements
