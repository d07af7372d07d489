#include "platform/processors/metric_start_time/processor.h"

#include <absl/strings/numbers.h>
#include <absl/time/time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

#include "platform/kube/pods.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/scratch.h"
#include "platform/pdata/slices.h"
#include "platform/pdata/walk.h"
#include "platform/processors/shared/points.h"
#include "platform/strings/patterns.h"
#include "platform/strings/regexp_syntax.h"

namespace platform::processors::metric_start_time {

namespace {

constexpr uint32_t kNoRecordedValue = 1;
constexpr uint64_t kMillisecond = 1000000;

// The published default: the process start time metric, with or without its unit suffix.
constexpr const char* kDefaultStartMetric = "^(.+_)*process_start_time(_seconds)?$";

double numberValue(const pdata::NumberDataPoint& p) {
  return pdata::numberValueKind(p) == pdata::NumberValueKind::Int ? static_cast<double>(p.as_int())
                                                                  : p.as_double();
}

// What falls when a cumulative stream restarts: the value, or the count.
double measure(const pdata::NumberDataPoint& p) { return numberValue(p); }
template <class P>
double measure(const P& p) {
  return static_cast<double>(p.count());
}

template <class P>
void subtractCountSum(P& p, const P& initial) {
  p.set_count(p.count() - initial.count());
  if (p.has_sum() && initial.has_sum()) p.set_sum(p.sum() - initial.sum());
}

// Takes the initial point's values off p; false when the two cannot be compared (a changed bucket
// layout), which counts as a reset.
bool subtract(pdata::NumberDataPoint& p, const pdata::NumberDataPoint& initial) {
  if (pdata::numberValueKind(p) == pdata::NumberValueKind::Int &&
      pdata::numberValueKind(initial) == pdata::NumberValueKind::Int) {
    p.set_as_int(static_cast<int64_t>(static_cast<uint64_t>(p.as_int()) -
                                      static_cast<uint64_t>(initial.as_int())));
  } else {
    p.set_as_double(numberValue(p) - numberValue(initial));
  }
  return true;
}

bool subtract(pdata::HistogramDataPoint& p, const pdata::HistogramDataPoint& initial) {
  if (p.bucket_counts_size() != initial.bucket_counts_size() ||
      p.explicit_bounds_size() != initial.explicit_bounds_size()) {
    return false;
  }
  for (int i = 0; i < p.explicit_bounds_size(); ++i) {
    if (p.explicit_bounds(i) != initial.explicit_bounds(i)) return false;
  }
  for (int i = 0; i < p.bucket_counts_size(); ++i) {
    if (p.bucket_counts(i) < initial.bucket_counts(i)) return false;
  }
  subtractCountSum(p, initial);
  for (int i = 0; i < p.bucket_counts_size(); ++i) {
    p.set_bucket_counts(i, p.bucket_counts(i) - initial.bucket_counts(i));
  }
  return true;
}

bool sameLayout(const pdata::ExponentialHistogramBuckets& a,
                const pdata::ExponentialHistogramBuckets& b) {
  if (a.offset() != b.offset() || a.bucket_counts_size() != b.bucket_counts_size()) return false;
  for (int i = 0; i < a.bucket_counts_size(); ++i) {
    if (a.bucket_counts(i) < b.bucket_counts(i)) return false;
  }
  return true;
}

void subtractBuckets(pdata::ExponentialHistogramBuckets* a,
                     const pdata::ExponentialHistogramBuckets& b) {
  for (int i = 0; i < b.bucket_counts_size(); ++i) {
    a->set_bucket_counts(i, a->bucket_counts(i) - b.bucket_counts(i));
  }
}

bool subtract(pdata::ExponentialHistogramDataPoint& p,
              const pdata::ExponentialHistogramDataPoint& initial) {
  if (p.scale() != initial.scale() || p.zero_count() < initial.zero_count() ||
      !sameLayout(p.positive(), initial.positive()) ||
      !sameLayout(p.negative(), initial.negative())) {
    return false;
  }
  subtractCountSum(p, initial);
  p.set_zero_count(p.zero_count() - initial.zero_count());
  if (p.has_positive()) subtractBuckets(p.mutable_positive(), initial.positive());
  if (p.has_negative()) subtractBuckets(p.mutable_negative(), initial.negative());
  return true;
}

bool subtract(pdata::SummaryDataPoint& p, const pdata::SummaryDataPoint& initial) {
  p.set_count(p.count() - initial.count());
  p.set_sum(p.sum() - initial.sum());
  return true;
}

// A stream's initial point of kind P.
template <class P, class State>
std::shared_ptr<P>& initialSlot(State& s) {
  if constexpr (std::is_same_v<P, pdata::NumberDataPoint>) {
    return s.number;
  } else if constexpr (std::is_same_v<P, pdata::HistogramDataPoint>) {
    return s.histogram;
  } else if constexpr (std::is_same_v<P, pdata::ExponentialHistogramDataPoint>) {
    return s.exponential;
  } else {
    static_assert(std::is_same_v<P, pdata::SummaryDataPoint>);
    return s.summary;
  }
}

bool cumulative(pdata::AggregationTemporality t) {
  return t == pdata::AGGREGATION_TEMPORALITY_CUMULATIVE;
}

Result<std::optional<shared::NameFilter>> compileFilter(const MetricsFilter& f) {
  if (f.metrics.empty()) return std::optional<shared::NameFilter>();
  auto names = shared::NameFilter::create(f.metrics, f.match_type, f.regexp);
  if (!names.ok()) return names.error();
  return std::optional<shared::NameFilter>(std::move(*names));
}

// One requirement of a label selector from a label filter: its Kubernetes operator ("=", "==",
// "!=", "in", "notin", "gt", "lt") with the filter's one value.
Result<std::string> labelRequirement(const LabelFilter& f) {
  if (f.key.empty()) return errors::make("key: Invalid value: \"\": name part must be non-empty");
  if (f.op == "=" || f.op == "==" || f.op == "!=") return f.key + f.op + f.value;
  if (f.op == "in" || f.op == "notin") return f.key + " " + f.op + " (" + f.value + ")";
  if (f.op == "gt" || f.op == "lt") {
    int64_t n = 0;
    if (!absl::SimpleAtoi(f.value, &n)) {
      return errors::make("values[0]: Invalid value: \"" + f.value +
                          "\": for 'Gt', 'Lt' operators, the value must be an integer");
    }
    return f.key + (f.op == "gt" ? ">" : "<") + f.value;
  }
  if (f.op == "exists" || f.op == "!") {
    // A filter always carries a value, which these operators take none of.
    return errors::make("values: Invalid value: [\"" + f.value +
                        "\"]: values set must be empty for exists and does not exist");
  }
  return errors::make("operator: Unsupported value: \"" + f.op +
                      "\": supported values: \"!\", \"!=\", \"=\", \"==\", \"exists\", "
                      "\"gt\", \"in\", \"lt\", \"notin\"");
}

// The pod a resource names, as a key of the start time table.
std::optional<std::string> podKey(const pdata::Resource& r) {
  const auto& attrs = r.attributes();
  const pdata::AnyValue* name = pdata::getAttribute(attrs, "k8s.pod.name");
  const pdata::AnyValue* ns = pdata::getAttribute(attrs, "k8s.namespace.name");
  if (name && ns) return "name:" + pdata::asText(*ns) + "/" + pdata::asText(*name);
  if (const pdata::AnyValue* uid = pdata::getAttribute(attrs, "k8s.pod.uid")) {
    return "uid:" + pdata::asText(*uid);
  }
  if (const pdata::AnyValue* ip = pdata::getAttribute(attrs, "k8s.pod.ip")) {
    return "ip:" + pdata::asText(*ip);
  }
  return std::nullopt;
}

// Whether the metric's first point already has a start time.
bool firstHasStart(pdata::Metric& m) {
  bool has = false;
  pdata::withDataPoints(m, [&](auto* points) {
    has = !points->empty() && points->Get(0).start_time_unix_nano() != 0;
  });
  return has;
}

}  // namespace

Result<std::shared_ptr<metricStartTimeProcessor>> metricStartTimeProcessor::create(
    const Config& cfg, absl::Time serviceStart, const kube::APIConfig& kubeAPI) {
  auto p = std::make_shared<metricStartTimeProcessor>();
  if (cfg.strategy == "true_reset_point") {
    p->strategy_ = Strategy::TrueResetPoint;
  } else if (cfg.strategy == "subtract_initial_point") {
    p->strategy_ = Strategy::SubtractInitialPoint;
  } else if (cfg.strategy == "start_time_metric") {
    p->strategy_ = Strategy::StartTimeMetric;
  } else if (cfg.strategy == "start_time_attribute") {
    p->strategy_ = Strategy::StartTimeAttribute;
    auto conn = kube::connect(kubeAPI);
    if (!conn.ok()) {
      return errors::wrap("failed to create pod client",
                          errors::wrap("failed to create k8s client", conn.error()));
    }
    std::string labels;
    for (const auto& f : cfg.attributes_filters.labels) {
      auto r = labelRequirement(f);
      if (!r.ok()) {
        return errors::wrap("failed to create pod client",
                            errors::wrap("failed to create label requirement", r.error()));
      }
      labels += (labels.empty() ? "" : ",") + *r;
    }
    const std::string& node = cfg.attributes_filters.node;
    p->podsPath_ = kube::listPath("/api/v1", "pods", cfg.attributes_filters.namespace_,
                                  node.empty() ? "" : "spec.nodeName=" + node, labels);
    p->client_.emplace(std::move(*conn), absl::Seconds(30));
    p->skipIfCTExists_ = cfg.skip_if_ct_exists;
  } else {
    return errors::make("\"" + cfg.strategy + "\" is not a valid strategy");
  }
  if (cfg.gc_interval <= absl::ZeroDuration()) {
    return errors::make("gc_interval must be positive");
  }
  if (p->strategy_ == Strategy::StartTimeMetric) {
    const std::string pattern =
        cfg.start_time_metric_regex.empty() ? kDefaultStartMetric : cfg.start_time_metric_regex;
    auto re = platform::strings::compileGoRegexp(pattern);
    if (!re.ok()) {
      return errors::make("error parsing regexp: " + re.error().text() + ": `" + pattern + "`");
    }
    p->startMetric_ = std::move(*re);
  }
  auto in = compileFilter(cfg.include_metrics);
  if (!in.ok()) return in.error();
  auto ex = compileFilter(cfg.exclude_metrics);
  if (!ex.ok()) return ex.error();
  p->include_ = std::move(*in);
  p->exclude_ = std::move(*ex);
  p->serviceStart_ = static_cast<uint64_t>(absl::ToUnixNanos(serviceStart));
  return p;
}

Error metricStartTimeProcessor::start(const RequestContext& ctx, component::ComponentHost&) {
  if (!client_) return {};
  auto body = client_->get(ctx, podsPath_);
  auto pods = body.ok() ? kube::parseList(*body) : Result<std::vector<kube::Pod>>(body.error());
  if (!pods.ok()) {
    return errors::wrap("failed to create pod client",
                        errors::wrap("failed to list pods", pods.error()));
  }
  for (const auto& pod : *pods) {
    absl::Time t;
    std::string err;
    // Pods not started yet have no start time.
    if (pod.startTime.empty() || !absl::ParseTime(absl::RFC3339_full, pod.startTime, &t, &err)) {
      continue;
    }
    const auto nanos = static_cast<uint64_t>(std::max<int64_t>(0, absl::ToUnixNanos(t)));
    if (!pod.ip.empty()) podStarts_["ip:" + pod.ip] = nanos;
    podStarts_["name:" + pod.ns + "/" + pod.name] = nanos;
    podStarts_["uid:" + pod.uid] = nanos;
  }
  return {};
}

std::optional<uint64_t> metricStartTimeProcessor::podStart(const pdata::Resource& r) const {
  const auto key = podKey(r);
  if (!key) return std::nullopt;
  const auto it = podStarts_.find(*key);
  if (it == podStarts_.end()) return std::nullopt;
  return it->second;
}

bool metricStartTimeProcessor::selected(const pdata::Metric& m,
                                        const RequestContext& request) const {
  if (exclude_ && exclude_->matches(m.name(), &request)) return false;
  if (include_ && !include_->matches(m.name(), &request)) return false;
  return true;
}

std::optional<uint64_t> metricStartTimeProcessor::resourceStart(
    const pdata::ResourceMetrics& rm, const RequestContext& request) const {
  for (const auto& sm : rm.scope_metrics()) {
    for (const auto& m : sm.metrics()) {
      if (!strings::checkSearch(&request, *startMetric_, m.name().size()).ok()) return std::nullopt;
      if (!strings::partialMatch(m.name(), *startMetric_)) continue;
      const pdata::List<pdata::NumberDataPoint>* points = nullptr;
      if (m.has_gauge()) points = &m.gauge().data_points();
      if (m.has_sum()) points = &m.sum().data_points();
      if (points == nullptr || points->empty()) continue;
      const double seconds = numberValue(points->Get(0));
      if (!std::isfinite(seconds) || seconds <= 0 || seconds > 1.8e10) continue;
      return static_cast<uint64_t>(seconds * 1e9);
    }
  }
  return std::nullopt;
}

template <class Points>
void metricStartTimeProcessor::adjust(Points* points) {
  using P = std::remove_cvref_t<decltype(points->Get(0))>;
  pdata::keepIf(points, [&](P& p) {
    // The pod's start replaces any start a point has (skip_if_ct_exists spares whole metrics).
    const bool fromPod = strategy_ == Strategy::StartTimeAttribute;
    if (!fromPod && (p.start_time_unix_nano() != 0 || (p.flags() & kNoRecordedValue))) return true;
    bool created = false;
    State* s = streams_.findOrCreate(p.attributes(), created);
    if (s == nullptr) return true;
    const double now = measure(p);
    const bool reset = !created && resets_ && now < s->last;
    s->last = now;
    if (strategy_ == Strategy::TrueResetPoint || fromPod) {
      if (created) {
        s->start = fromPod ? podStart_ : p.time_unix_nano();
      } else if (reset) {
        s->start = p.time_unix_nano() - std::min(p.time_unix_nano(), kMillisecond);
      }
      p.set_start_time_unix_nano(s->start);
      return true;
    }
    // subtract_initial_point
    std::shared_ptr<P>& initial = initialSlot<P>(*s);
    if (created) {
      initial = pdata::makeShared<P>();
      initial->CopyFrom(p);
      s->start = p.time_unix_nano();
      s->subtracting = true;
      return false;  // the initial point only sets the reference
    }
    if (s->subtracting && !reset) {
      pdata::Scratch<P> point(p.GetArena());
      point->CopyFrom(p);
      if (subtract(*point, *initial)) {
        point->set_start_time_unix_nano(s->start);
        pdata::moveInto(p, *point);
        return true;
      }
    }
    if (s->subtracting || reset) {
      // The counter began again (its value fell, or its buckets changed): its values stand as
      // they are from here on, starting just before this point.
      s->subtracting = false;
      s->start = p.time_unix_nano() - std::min(p.time_unix_nano(), kMillisecond);
    }
    p.set_start_time_unix_nano(s->start);
    return true;
  });
}

Result<pdata::MetricsData> metricStartTimeProcessor::processMetrics(const RequestContext& ctx,
                                                                    pdata::MetricsData md) {
  for (auto& rm : *md->mutable_resource_metrics()) {
    std::optional<uint64_t> start;
    if (strategy_ == Strategy::StartTimeMetric) {
      start = resourceStart(rm, ctx).value_or(serviceStart_);
    }
    if (strategy_ == Strategy::StartTimeAttribute) {
      const auto pod = podStart(rm.resource());
      if (!pod) continue;  // no pod, or none with a known start: the resource stays as it is
      podStart_ = *pod;
    }
    for (auto& sm : *rm.mutable_scope_metrics()) {
      pdata::keepIf(sm.mutable_metrics(), [&](pdata::Metric& m) {
        if (!selected(m, ctx)) return true;
        bool hadPoints = false;
        bool hasPoints = false;
        auto run = [&](auto* points) {
          hadPoints = !points->empty();
          if (start) {
            for (auto& p : *points) {
              if (p.start_time_unix_nano() == 0) p.set_start_time_unix_nano(*start);
            }
          } else {
            streams_.setMetric(rm.resource(), sm.scope(), m);
            adjust(points);
          }
          hasPoints = !points->empty();
        };
        const pdata::MetricKind kind = pdata::metricKind(m);
        const bool cumulativeKind =
            (kind == pdata::MetricKind::Sum && cumulative(m.sum().aggregation_temporality())) ||
            (kind == pdata::MetricKind::Histogram &&
             cumulative(m.histogram().aggregation_temporality())) ||
            (kind == pdata::MetricKind::ExponentialHistogram &&
             cumulative(m.exponential_histogram().aggregation_temporality())) ||
            kind == pdata::MetricKind::Summary;
        if (!cumulativeKind) return true;
        if (skipIfCTExists_ && firstHasStart(m)) return true;
        // A sum that may go down has no resets to find.
        resets_ = kind != pdata::MetricKind::Sum || m.sum().is_monotonic();
        pdata::withDataPoints(m, run);
        return hasPoints || !hadPoints;  // a metric whose every point was dropped goes
      });
    }
  }
  return md;
}

}  // namespace platform::processors::metric_start_time
