#include "components/processor/metricstatsprocessor/processor.h"

#include <algorithm>
#include <cstring>

#include "platform/component/adapter.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/slices.h"
#include "platform/strings/patterns.h"

namespace morvex::components::metricstatsprocessor {

namespace errors = platform::errors;
namespace log = platform::log;

namespace {

void appendFixed(std::string& out, uint64_t n) {
  char bytes[sizeof n];
  std::memcpy(bytes, &n, sizeof n);
  out.append(bytes, sizeof n);
}

void appendText(std::string& out, std::string_view s) {
  appendFixed(out, s.size());
  out.append(s);
}

void appendValue(std::string& out, const pdata::AnyValue& v);

void appendAttributes(std::string& out, const pdata::KeyValues& kvs) {
  // Sorted by key in place, stably: attribute lists are short.
  absl::InlinedVector<const pdata::KeyValue*, 16> entries;
  entries.reserve(static_cast<size_t>(kvs.size()));
  for (const auto& kv : kvs) {
    auto at = entries.end();
    while (at != entries.begin() && kv.key() < (*(at - 1))->key()) --at;
    entries.insert(at, &kv);
  }
  // The first entry of a repeated key counts, as a lookup finds it.
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const auto* a, const auto* b) { return a->key() == b->key(); }),
                entries.end());
  out.push_back('m');
  appendFixed(out, entries.size());
  for (const auto* kv : entries) {
    appendText(out, kv->key());
    appendValue(out, kv->value());
  }
}

void appendValue(std::string& out, const pdata::AnyValue& v) {
  switch (v.value_case()) {
    case pdata::AnyValue::kStringValue:
      out.push_back('s');
      appendText(out, v.string_value());
      break;
    case pdata::AnyValue::kBoolValue:
      out.push_back(v.bool_value() ? 'T' : 'F');
      break;
    case pdata::AnyValue::kIntValue:
      out.push_back('i');
      appendFixed(out, static_cast<uint64_t>(v.int_value()));
      break;
    case pdata::AnyValue::kDoubleValue: {
      uint64_t bits;
      const double d = v.double_value();
      std::memcpy(&bits, &d, sizeof bits);
      out.push_back('d');
      appendFixed(out, bits);
      break;
    }
    case pdata::AnyValue::kBytesValue:
      out.push_back('y');
      appendText(out, v.bytes_value());
      break;
    case pdata::AnyValue::kArrayValue:
      out.push_back('a');
      appendFixed(out, v.array_value().values_size());
      for (const auto& e : v.array_value().values()) appendValue(out, e);
      break;
    case pdata::AnyValue::kKvlistValue:
      appendAttributes(out, v.kvlist_value().values());
      break;
    default:
      out.push_back('n');
      break;
  }
}

uint64_t unixNanos(absl::Time t) { return static_cast<uint64_t>(absl::ToUnixNanos(t)); }

bool hasValue(const pdata::NumberDataPoint& p) {
  return p.value_case() != pdata::NumberDataPoint::VALUE_NOT_SET;
}

}  // namespace

void appendAttributesKey(std::string& out, const pdata::KeyValues& attrs) {
  appendAttributes(out, attrs);
}

metricstatsProcessor::metricstatsProcessor(const Config& cfg, log::Logger logger,
                                           std::shared_ptr<const re2::RE2> includeRegex,
                                           std::shared_ptr<const platform::clock::Clock> clock,
                                           std::shared_ptr<component::MetricsConsumer> nextConsumer)
    : logger(std::move(logger)),
      clock(platform::clock::orSystem(std::move(clock))),
      includeRegex(std::move(includeRegex)),
      flushInterval(cfg.Interval),
      statTypes(cfg.StatTypes()),
      nextConsumer(std::move(nextConsumer)),
      calcPeriodStart(this->clock->now()),
      arena(pdata::newArena()) {
  for (const auto& type : statTypes) statKinds.push_back(stats::KindOf(type));
}

Result<pdata::MetricsData> metricstatsProcessor::processMetrics(const RequestContext& ctx,
                                                                pdata::MetricsData md) {
  {
    std::lock_guard lock(mux);
    addMetricsToCalculations(ctx, md);
    if (!statMap.empty()) {
      component::tellHandOn(*nextConsumer, {flushTask.untilNextTick(), flushInterval});
    }
  }
  if (md->resource_metrics_size() == 0) return component::errSkipProcessingData;
  return md;
}

Error metricstatsProcessor::start(const RequestContext&, component::ComponentHost&) {
  return flushTask.start(flushInterval, [this](std::stop_token) { flush(); });
}

Error metricstatsProcessor::shutdown(const RequestContext& ctx) {
  // A flush under way may finish; the wait for it ends with the shutdown context.
  if (!flushTask.stop(ctx)) {
    logger.error("Context timed out while waiting for graceful shutdown.");
    return ctx.err();
  }
  return {};
}

bool metricstatsProcessor::canAddMetricToStats(const RequestContext& request,
                                               const pdata::Metric& m) const {
  const pdata::MetricKind kind = pdata::metricKind(m);
  const bool selectable = kind == pdata::MetricKind::Gauge ||
                          (kind == pdata::MetricKind::Sum &&
                           m.sum().aggregation_temporality() ==
                               pdata::AggregationTemporality::AGGREGATION_TEMPORALITY_CUMULATIVE);
  return selectable &&
         platform::strings::checkSearch(&request, *includeRegex, m.name().size()).ok() &&
         platform::strings::partialMatch(m.name(), *includeRegex);
}

void metricstatsProcessor::addMetricsToCalculations(const RequestContext& request,
                                                    pdata::MetricsData& md) {
  for (auto& rm : *md->mutable_resource_metrics()) {
    resourceMetadata* resource = nullptr;
    for (auto& sm : *rm.mutable_scope_metrics()) {
      for (auto& m : *sm.mutable_metrics()) {
        if (!canAddMetricToStats(request, m)) continue;
        if (resource == nullptr) {
          keyScratch.clear();
          appendAttributesKey(keyScratch, rm.resource().attributes());
          auto it = statMap.find(keyScratch);
          if (it == statMap.end()) {
            // Made whole before it is kept: a refused allocation leaves no entry without its
            // resource for the flush.
            pdata::KeyValues* attributes = pdata::make<pdata::KeyValues>(arena.get());
            attributes->CopyFrom(rm.resource().attributes());
            it = statMap.emplace(keyScratch, resourceMetadata{attributes, {}}).first;
          }
          resource = &it->second;
        }
        const pdata::MetricKind kind = pdata::metricKind(m);
        auto [mit, fresh] = resource->metrics.try_emplace(std::string(m.name()));
        metricMetadata& meta = mit->second;
        if (fresh) {
          meta.name = std::string(m.name());
          meta.desc = std::string(m.description());
          meta.unit = std::string(m.unit());
          meta.metricType = kind;
          meta.monotonic = kind == pdata::MetricKind::Sum && m.sum().is_monotonic();
        }
        auto* points = kind == pdata::MetricKind::Gauge ? m.mutable_gauge()->mutable_data_points()
                                                        : m.mutable_sum()->mutable_data_points();
        for (const auto& p : *points) {
          if (hasValue(p)) addDatapointToStats(meta, p);
        }
        pdata::removeIf(points, hasValue);
      }
      // Gauges and sums left without points go, also those that came empty.
      pdata::removeIf(sm.mutable_metrics(), [](const pdata::Metric& m) {
        switch (pdata::metricKind(m)) {
          case pdata::MetricKind::Gauge:
            return m.gauge().data_points_size() == 0;
          case pdata::MetricKind::Sum:
            return m.sum().data_points_size() == 0;
          default:
            return false;
        }
      });
    }
    pdata::removeIf(rm.mutable_scope_metrics(),
                    [](const pdata::ScopeMetrics& sm) { return sm.metrics_size() == 0; });
  }
  pdata::removeIf(md->mutable_resource_metrics(),
                  [](const pdata::ResourceMetrics& rm) { return rm.scope_metrics_size() == 0; });
}

void metricstatsProcessor::addDatapointToStats(metricMetadata& meta,
                                               const pdata::NumberDataPoint& p) {
  keyScratch.clear();
  appendAttributesKey(keyScratch, p.attributes());
  if (auto it = meta.datapoints.find(keyScratch); it != meta.datapoints.end()) {
    for (auto& statistic : it->second.statistics) statistic.AddDatapoint(p);
    return;
  }
  // The attributes of a new series are kept on the arena.
  datapointMetadata& series = meta.datapoints.try_emplace(keyScratch).first->second;
  // A new series: its statistics are built from this point, which is not added again.
  series.attributes = pdata::make<pdata::KeyValues>(arena.get());
  series.attributes->CopyFrom(p.attributes());
  std::vector<Error> failures;
  for (const auto& kind : statKinds) {
    if (!kind.ok()) {
      failures.push_back(errors::wrap("failed to create statistic", kind.error()));
      continue;
    }
    Result<stats::Statistic> s = stats::New(*kind, p);
    if (!s.ok()) {
      failures.push_back(errors::wrap("failed to create statistic", s.error()));
      continue;
    }
    auto same = std::find_if(series.statistics.begin(), series.statistics.end(),
                             [&](const auto& e) { return e.kind() == *kind; });
    if (same != series.statistics.end()) {
      *same = *s;
    } else {
      series.statistics.push_back(*s);
    }
  }
  if (!failures.empty()) {
    logger.error("Failed to create some statistics.",
                 {log::err(errors::join(failures, "; ")), log::str("metric", meta.name)});
  }
}

void metricstatsProcessor::flush() {
  std::lock_guard lock(mux);
  const absl::Time flushTime = clock->now();
  pdata::MetricsData out;
  int points = 0;
  for (const auto& [key, resource] : statMap) {
    pdata::ResourceMetrics* rm = out->add_resource_metrics();
    rm->mutable_resource()->mutable_attributes()->CopyFrom(*resource.resource);
    pdata::ScopeMetrics* sm = rm->add_scope_metrics();
    sm->mutable_scope();
    // Each metric's series in the order of their keys.
    std::vector<std::vector<const std::pair<const std::string, datapointMetadata>*>> ordered;
    ordered.reserve(resource.metrics.size());
    for (const auto& [name, meta] : resource.metrics) {
      auto& series = ordered.emplace_back();
      series.reserve(meta.datapoints.size());
      for (const auto& entry : meta.datapoints) series.push_back(&entry);
      std::sort(series.begin(), series.end(),
                [](const auto* a, const auto* b) { return a->first < b->first; });
    }
    for (size_t t = 0; t < statTypes.size(); ++t) {
      const std::string& type = statTypes[t];
      size_t metricIndex = 0;
      for (const auto& [name, meta] : resource.metrics) {
        const auto& series = ordered[metricIndex++];
        pdata::Metric* m = sm->add_metrics();
        m->set_name(meta.name + "." + type);
        m->set_description(meta.desc);
        m->set_unit(meta.unit);
        pdata::List<pdata::NumberDataPoint>* list;
        if (meta.metricType == pdata::MetricKind::Sum) {
          pdata::Sum* sum = m->mutable_sum();
          sum->set_aggregation_temporality(
              pdata::AggregationTemporality::AGGREGATION_TEMPORALITY_CUMULATIVE);
          sum->set_is_monotonic(meta.monotonic);
          list = sum->mutable_data_points();
        } else {
          list = m->mutable_gauge()->mutable_data_points();
        }
        // A type that names no statistic has no points.
        if (!statKinds[t].ok()) continue;
        for (const auto* entry : series) {
          const stats::Statistic* s = entry->second.find(*statKinds[t]);
          if (s == nullptr) continue;
          pdata::NumberDataPoint* p = list->Add();
          s->SetDatapointValue(*p);
          p->mutable_attributes()->CopyFrom(*entry->second.attributes);
          p->set_start_time_unix_nano(unixNanos(calcPeriodStart));
          p->set_time_unix_nano(unixNanos(flushTime));
          ++points;
        }
      }
    }
  }
  if (points > 0) {
    if (Error e = nextConsumer->ConsumeMetrics(RequestContext::background(), std::move(out));
        !e.ok()) {
      logger.error("Failed to consume metrics.", {log::err(e)});
    }
  }
  statMap.clear();
  arena = pdata::newArena();
  calcPeriodStart = flushTime;
  component::tellHandOn(*nextConsumer, {});
}

}  // namespace morvex::components::metricstatsprocessor
