#include "platform/processors/metricsgeneration/processor.h"

#include <optional>

#include "platform/pdata/attributes.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/scratch.h"
#include "platform/pdata/slices.h"
#include "platform/processors/shared/pace.h"

namespace platform::processors::metricsgeneration {

namespace {

const pdata::List<pdata::NumberDataPoint>* numberPoints(const pdata::Metric& m) {
  switch (pdata::metricKind(m)) {
    case pdata::MetricKind::Gauge:
      return &m.gauge().data_points();
    case pdata::MetricKind::Sum:
      return &m.sum().data_points();
    default:
      return nullptr;
  }
}

double valueOf(const pdata::NumberDataPoint& p) {
  return p.value_case() == pdata::NumberDataPoint::kAsInt ? static_cast<double>(p.as_int())
                                                          : p.as_double();
}

std::optional<double> calculate(double a, double b, const std::string& op) {
  if (op == "add") return a + b;
  if (op == "subtract") return a - b;
  if (op == "multiply") return a * b;
  if (op == "divide") {
    if (b == 0) return std::nullopt;
    return a / b;
  }
  if (op == "percent") {
    if (b == 0) return std::nullopt;
    return a / b * 100;
  }
  return std::nullopt;
}

// Every rule looks through every metric of a resource, and with attribute matching every metric1
// point meets every metric2 point, comparing their attributes key by key: the work grows with the
// product of the caller's rules and metrics, or the square of its points and their attributes, and
// is weighed against the request's deadline as it goes.
using shared::Pace;

// The first gauge or sum of that name in the resource (null when there is none).
Result<const pdata::Metric*> findMetric(const pdata::ResourceMetrics& rm, const std::string& name,
                                        Pace& pace) {
  for (const auto& sm : rm.scope_metrics()) {
    for (const auto& m : sm.metrics()) {
      if (Error done = pace.step()) return done;
      if (m.name() == name && numberPoints(m) != nullptr) return &m;
    }
  }
  return static_cast<const pdata::Metric*>(nullptr);
}

// True when the two attribute sets agree on every key both have.
Result<bool> attributesAgree(const pdata::KeyValues& a, const pdata::KeyValues& b, Pace& pace) {
  for (const auto& kv : a) {
    if (Error done = pace.step(static_cast<size_t>(b.size()))) return done;
    const pdata::AnyValue* other = pdata::getAttribute(b, kv.key());
    if (other != nullptr && !pdata::sameContent(*other, kv.value())) {
      return false;
    }
  }
  return true;
}

pdata::NumberDataPoint* addPoint(pdata::Metric* out, const pdata::NumberDataPoint& from,
                                 double value) {
  auto* points = pdata::metricKind(*out) == pdata::MetricKind::Gauge
                     ? out->mutable_gauge()->mutable_data_points()
                     : out->mutable_sum()->mutable_data_points();
  auto* p = points->Add();
  pdata::copyTo(from.attributes(), p->mutable_attributes());
  p->set_start_time_unix_nano(from.start_time_unix_nano());
  p->set_time_unix_nano(from.time_unix_nano());
  p->set_as_double(value);
  return p;
}

}  // namespace

Result<pdata::MetricsData> metricsGenerationProcessor::processMetrics(const RequestContext& ctx,
                                                                      pdata::MetricsData md) const {
  Pace pace(ctx);
  for (auto& rm : *md->mutable_resource_metrics()) {
    for (const auto& rule : rules_) {
      const bool calc = rule.type == "calculate";
      if (!calc && rule.type != "scale") continue;
      // A copy: the new metric may land in its scope.
      std::optional<pdata::Scratch<pdata::Metric>> operand2;
      if (calc) {
        auto m2 = findMetric(rm, rule.metric2, pace);
        if (!m2.ok()) return m2.error();
        if (*m2 == nullptr) continue;
        operand2.emplace(md.arena().get());
        (*operand2)->CopyFrom(**m2);
      }
      for (auto& sm : *rm.mutable_scope_metrics()) {
        const int n = sm.metrics_size();
        for (int i = 0; i < n; ++i) {
          if (Error done = pace.step()) return done;
          const pdata::Metric& m1 = sm.metrics(i);
          if (m1.name() != rule.metric1) continue;
          const auto* points1 = numberPoints(m1);
          if (points1 == nullptr) continue;
          pdata::Scratch<pdata::Metric> out(md.arena().get());
          out->set_name(rule.name);
          out->set_unit(rule.unit);
          if (pdata::metricKind(m1) == pdata::MetricKind::Gauge) {
            out->mutable_gauge();
          } else {
            out->mutable_sum();
          }
          if (!calc) {
            for (const auto& p : *points1) {
              if (auto v = calculate(valueOf(p), rule.scale_by, rule.operation)) {
                addPoint(out.get(), p, *v);
              }
            }
          } else if (!matchAttributes_) {
            const auto* points2 = numberPoints(**operand2);
            if (points2->empty()) continue;
            const double b = valueOf(points2->Get(0));
            for (const auto& p : *points1) {
              if (auto v = calculate(valueOf(p), b, rule.operation)) addPoint(out.get(), p, *v);
            }
          } else {
            for (const auto& p : *points1) {
              for (const auto& q : *numberPoints(**operand2)) {
                if (Error done = pace.step()) return done;
                auto agree = attributesAgree(p.attributes(), q.attributes(), pace);
                if (!agree.ok()) return agree.error();
                if (!*agree) continue;
                auto v = calculate(valueOf(p), valueOf(q), rule.operation);
                if (!v) continue;
                auto* made = addPoint(out.get(), p, *v);
                pdata::AttributeMap attrs(made->mutable_attributes());
                for (const auto& kv : q.attributes()) {
                  if (Error done = pace.step(static_cast<size_t>(made->attributes_size()))) {
                    return done;
                  }
                  if (attrs.get(kv.key()) == nullptr) attrs.putCopy(kv.key(), kv.value());
                }
              }
            }
          }
          if (pdata::dataPointCount(*out) == 0) continue;
          pdata::moveInto(*sm.add_metrics(), *out);
        }
      }
    }
  }
  return md;
}

}  // namespace platform::processors::metricsgeneration
