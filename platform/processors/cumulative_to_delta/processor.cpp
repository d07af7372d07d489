#include "platform/processors/cumulative_to_delta/processor.h"

#include <absl/strings/ascii.h>

#include <cmath>

#include "platform/pdata/slices.h"

namespace platform::processors::cumulative_to_delta {

namespace {

constexpr uint32_t kNoRecordedValue = 1;

Result<MetricFilter> compileFilter(const MatchMetrics& section) {
  MetricFilter f;
  if (!section.metrics.empty()) {
    auto names = shared::NameFilter::create(section.metrics, section.match_type, section.regexp);
    if (!names.ok()) return names.error();
    f.names = std::move(*names);
  }
  for (const auto& name : section.metric_types) {
    const std::string t = absl::AsciiStrToLower(name);
    if (t == "sum") {
      f.sums = true;
    } else if (t == "histogram") {
      f.histograms = true;
    } else {
      return errors::make("unsupported metric type filter: " + name);
    }
    f.typed = true;
  }
  return f;
}

bool metricEmpty(const pdata::Metric& m) {
  switch (pdata::metricKind(m)) {
    case pdata::MetricKind::Sum:
      return m.sum().data_points().empty();
    case pdata::MetricKind::Histogram:
      return m.histogram().data_points().empty();
    default:
      return false;
  }
}

}  // namespace

bool MetricFilter::matches(const pdata::Metric& m, const RequestContext& request) const {
  if (names && !names->matches(m.name(), &request)) return false;
  if (typed) {
    const pdata::MetricKind k = pdata::metricKind(m);
    if (!((sums && k == pdata::MetricKind::Sum) ||
          (histograms && k == pdata::MetricKind::Histogram)))
      return false;
  }
  return true;
}

Result<std::shared_ptr<cumulativeToDeltaProcessor>> cumulativeToDeltaProcessor::create(
    const Config& cfg, std::shared_ptr<const clock::Clock> clock) {
  auto p = std::make_shared<cumulativeToDeltaProcessor>();
  p->clock_ = clock::orSystem(std::move(clock));
  MatchMetrics include = cfg.include;
  // The deprecated list names the metrics to convert when the sections name none.
  if (include.metrics.empty() && cfg.exclude.metrics.empty() && !cfg.metrics.empty()) {
    include.metrics = cfg.metrics;
    include.match_type = "strict";
  }
  auto in = compileFilter(include);
  if (!in.ok()) return in.error();
  auto ex = compileFilter(cfg.exclude);
  if (!ex.ok()) return ex.error();
  p->include_ = std::move(*in);
  p->exclude_ = std::move(*ex);
  p->initial_ = cfg.initial_value.mode;
  if (!cfg.histogram_fields.empty()) {
    p->deltaCount_ = p->deltaSum_ = p->deltaBuckets_ = false;
    for (const auto& f : cfg.histogram_fields) {
      if (f == "count") {
        p->deltaCount_ = true;
      } else if (f == "sum") {
        p->deltaSum_ = true;
      } else if (f == "bucket_counts") {
        p->deltaBuckets_ = true;
      } else {
        return errors::make("invalid histogram_fields value \"" + f +
                            "\": valid values are \"bucket_counts\", \"sum\", \"count\"");
      }
    }
  }
  p->startedAt_ = static_cast<uint64_t>(absl::ToUnixNanos(p->clock_->now()));
  return p;
}

Error cumulativeToDeltaProcessor::start(const RequestContext&, component::ComponentHost&) {
  startedAt_ = static_cast<uint64_t>(absl::ToUnixNanos(clock_->now()));
  return {};
}

bool cumulativeToDeltaProcessor::selected(const pdata::Metric& m,
                                          const RequestContext& request) const {
  if (include_.set() && !include_.matches(m, request)) return false;
  if (exclude_.set() && exclude_.matches(m, request)) return false;
  return true;
}

bool cumulativeToDeltaProcessor::keepFirst(uint64_t start, uint64_t time) const {
  switch (initial_) {
    case InitialValue::Keep:
      return true;
    case InitialValue::Drop:
      return false;
    case InitialValue::Auto:
      break;
  }
  return start != 0 && start > startedAt_ && start != time;
}

void cumulativeToDeltaProcessor::convertSum(pdata::Metric& m) {
  pdata::Sum* sum = m.mutable_sum();
  pdata::keepIf(sum->mutable_data_points(), [&](pdata::NumberDataPoint& p) {
    if (p.flags() & kNoRecordedValue) return false;
    const bool isInt = pdata::numberValueKind(p) == pdata::NumberValueKind::Int;
    bool created = false;
    State* s = streams_.findOrCreate(p.attributes(), created);
    if (s == nullptr) return true;
    if (created) {
      s->time = p.time_unix_nano();
      s->intValue = p.as_int();
      s->doubleValue = p.as_double();
      return keepFirst(p.start_time_unix_nano(), p.time_unix_nano());
    }
    if (p.time_unix_nano() < s->time) return false;  // older than the point before
    if (isInt) {
      const int64_t v = p.as_int();
      if (v < s->intValue) {  // restart
        s->intValue = v;
        s->time = p.time_unix_nano();
        return false;
      }
      p.set_as_int(
          static_cast<int64_t>(static_cast<uint64_t>(v) - static_cast<uint64_t>(s->intValue)));
      s->intValue = v;
    } else {
      const double v = p.as_double();
      if (std::isnan(v)) {
        p.set_start_time_unix_nano(s->time);
        return true;
      }
      if (v < s->doubleValue) {
        s->doubleValue = v;
        s->time = p.time_unix_nano();
        return false;
      }
      p.set_as_double(v - s->doubleValue);
      s->doubleValue = v;
    }
    p.set_start_time_unix_nano(s->time);
    s->time = p.time_unix_nano();
    return true;
  });
  sum->set_aggregation_temporality(pdata::AGGREGATION_TEMPORALITY_DELTA);
}

void cumulativeToDeltaProcessor::convertHistogram(pdata::Metric& m) {
  pdata::Histogram* h = m.mutable_histogram();
  pdata::keepIf(h->mutable_data_points(), [&](pdata::HistogramDataPoint& p) {
    if (p.flags() & kNoRecordedValue) return false;
    bool created = false;
    State* s = streams_.findOrCreate(p.attributes(), created);
    if (s == nullptr) return true;
    auto record = [&] {
      s->time = p.time_unix_nano();
      s->count = p.count();
      s->hasSum = p.has_sum() && !std::isnan(p.sum());
      s->doubleValue = s->hasSum ? p.sum() : 0;
      s->buckets.assign(p.bucket_counts().begin(), p.bucket_counts().end());
    };
    if (created) {
      record();
      return keepFirst(p.start_time_unix_nano(), p.time_unix_nano());
    }
    if (p.time_unix_nano() < s->time) return false;
    if (p.count() < s->count || static_cast<size_t>(p.bucket_counts_size()) != s->buckets.size()) {
      record();  // restart
      return false;
    }
    for (int i = 0; i < p.bucket_counts_size(); ++i) {
      if (p.bucket_counts(i) < s->buckets[i]) {
        record();
        return false;
      }
    }
    const uint64_t count = p.count();
    if (deltaCount_) p.set_count(count - s->count);
    s->count = count;
    if (deltaBuckets_) {
      for (int i = 0; i < p.bucket_counts_size(); ++i) {
        const uint64_t b = p.bucket_counts(i);
        p.mutable_bucket_counts()->Set(i, b - s->buckets[i]);
        s->buckets[i] = b;
      }
    } else {
      s->buckets.assign(p.bucket_counts().begin(), p.bucket_counts().end());
    }
    if (p.has_sum() && !std::isnan(p.sum())) {
      const double v = p.sum();
      if (deltaSum_) p.set_sum(v - (s->hasSum ? s->doubleValue : 0));
      s->doubleValue = v;
      s->hasSum = true;
    }
    p.clear_min();
    p.clear_max();
    p.set_start_time_unix_nano(s->time);
    s->time = p.time_unix_nano();
    return true;
  });
  h->set_aggregation_temporality(pdata::AGGREGATION_TEMPORALITY_DELTA);
}

Result<pdata::MetricsData> cumulativeToDeltaProcessor::processMetrics(const RequestContext& ctx,
                                                                      pdata::MetricsData md) {
  auto* resources = md->mutable_resource_metrics();
  pdata::keepIf(resources, [&](pdata::ResourceMetrics& rm) {
    pdata::keepIf(rm.mutable_scope_metrics(), [&](pdata::ScopeMetrics& sm) {
      pdata::keepIf(sm.mutable_metrics(), [&](pdata::Metric& m) {
        const pdata::MetricKind kind = pdata::metricKind(m);
        const bool sum = kind == pdata::MetricKind::Sum && m.sum().is_monotonic() &&
                         m.sum().aggregation_temporality() ==
                             pdata::AGGREGATION_TEMPORALITY_CUMULATIVE;
        const bool histogram = kind == pdata::MetricKind::Histogram &&
                               m.histogram().aggregation_temporality() ==
                                   pdata::AGGREGATION_TEMPORALITY_CUMULATIVE;
        if ((!sum && !histogram) || !selected(m, ctx)) return true;
        streams_.setMetric(rm.resource(), sm.scope(), m);
        if (sum) {
          convertSum(m);
        } else {
          convertHistogram(m);
        }
        return !metricEmpty(m);
      });
      return !sm.metrics().empty();
    });
    return !rm.scope_metrics().empty();
  });
  return md;
}

}  // namespace platform::processors::cumulative_to_delta
