#include "platform/processors/interval/processor.h"

#include <absl/cleanup/cleanup.h>

#include <algorithm>
#include <utility>

#include "platform/pdata/attributes.h"
#include "platform/pdata/scratch.h"
#include "platform/pdata/slices.h"
#include "platform/pdata/walk.h"
#include "platform/processors/shared/points.h"
#include "platform/processors/shared/streams.h"

namespace platform::processors::interval {

namespace {

void appendPart(std::string* key, std::string_view part) {
  key->append(std::to_string(part.size())).push_back(':');
  key->append(part);
}

// The metric's part of a stream's identity; "m" sets it apart from the aggregated histograms' keys,
// which start with "h".
std::string metricKey(const pdata::Metric& m) {
  std::string key = "m";
  shared::appendMetricShapeIdentity(key, m);
  return key;
}

// Whether the metric is handed on at once rather than held.
bool passesThrough(const pdata::Metric& m, const PassThrough& pass) {
  switch (pdata::metricKind(m)) {
    case pdata::MetricKind::Sum:
      return m.sum().aggregation_temporality() == pdata::AGGREGATION_TEMPORALITY_DELTA ||
             !m.sum().is_monotonic();
    case pdata::MetricKind::Histogram:
      return m.histogram().aggregation_temporality() == pdata::AGGREGATION_TEMPORALITY_DELTA;
    case pdata::MetricKind::ExponentialHistogram:
      return m.exponential_histogram().aggregation_temporality() ==
             pdata::AGGREGATION_TEMPORALITY_DELTA;
    case pdata::MetricKind::Gauge:
      return pass.gauge;
    case pdata::MetricKind::Summary:
      return pass.summary;
    case pdata::MetricKind::Empty:
      return true;
  }
  return true;
}

double numberValue(const pdata::NumberDataPoint& p) {
  return p.value_case() == pdata::NumberDataPoint::kAsInt ? static_cast<double>(p.as_int())
                                                          : p.as_double();
}

}  // namespace

StreamTable::MetricSlot& StreamTable::slot(const pdata::Resource& r,
                                           std::string_view resourceSchema,
                                           const pdata::InstrumentationScope& s,
                                           std::string_view scopeSchema, const pdata::Metric& shape,
                                           const std::string& metricKey) {
  std::string rkey = shared::attributeIdentity(r.attributes());
  appendPart(&rkey, resourceSchema);
  auto [rit, radded] = index_.emplace(rkey, resources_.size());
  if (radded) {
    pdata::ResourceMetrics* rm = pdata::make<pdata::ResourceMetrics>(arena_.get());
    rm->mutable_resource()->CopyFrom(r);
    rm->set_schema_url(pdata::str(resourceSchema));
    resources_.emplace_back().resource = rm;
  }
  ResourceSlot& res = resources_[rit->second];

  std::string skey;
  appendPart(&skey, s.name());
  appendPart(&skey, s.version());
  appendPart(&skey, shared::attributeIdentity(s.attributes()));
  appendPart(&skey, scopeSchema);
  auto [sit, sadded] = res.index.emplace(skey, res.scopes.size());
  if (sadded) {
    pdata::ScopeMetrics* sm = pdata::make<pdata::ScopeMetrics>(arena_.get());
    sm->mutable_scope()->CopyFrom(s);
    sm->set_schema_url(pdata::str(scopeSchema));
    res.scopes.emplace_back().scope = sm;
  }
  ScopeSlot& scope = res.scopes[sit->second];

  auto [mit, madded] = scope.index.emplace(metricKey, scope.metrics.size());
  if (madded) {
    pdata::Metric* metric = pdata::make<pdata::Metric>(arena_.get());
    pdata::copyMetricShape(shape, metric);
    scope.metrics.emplace_back().metric = metric;
  }
  return scope.metrics[mit->second];
}

void StreamTable::holdLatest(const pdata::Resource& r, std::string_view resourceSchema,
                             const pdata::InstrumentationScope& s, std::string_view scopeSchema,
                             const pdata::Metric& m) {
  MetricSlot& ms = slot(r, resourceSchema, s, scopeSchema, m, metricKey(m));
  pdata::withDataPointsInto(m, *ms.metric, [&](const auto* from, auto* into) {
    for (const auto& p : *from) {
      auto [it, added] = ms.points.emplace(shared::attributeIdentity(p.attributes()), into->size());
      if (added) {
        into->Add()->CopyFrom(p);
      } else if (p.time_unix_nano() >= into->Get(it->second).time_unix_nano()) {
        into->Mutable(it->second)->CopyFrom(p);
      }
    }
  });
}

void StreamTable::countInto(const pdata::Resource& r, std::string_view resourceSchema,
                            const pdata::InstrumentationScope& s, std::string_view scopeSchema,
                            const pdata::Metric& m, const std::vector<double>& bounds) {
  const pdata::List<pdata::NumberDataPoint>* points = nullptr;
  if (pdata::metricKind(m) == pdata::MetricKind::Gauge) points = &m.gauge().data_points();
  if (pdata::metricKind(m) == pdata::MetricKind::Sum) points = &m.sum().data_points();
  if (points == nullptr) return;
  pdata::Scratch<pdata::Metric> shape;
  std::string name(m.name());
  name += "_histogram";
  shape->set_name(name);
  shape->set_description(pdata::str(m.description()));
  shape->set_unit(pdata::str(m.unit()));
  shape->mutable_histogram()->set_aggregation_temporality(pdata::AGGREGATION_TEMPORALITY_DELTA);
  std::string key = "h";
  key += metricKey(*shape);
  MetricSlot& ms = slot(r, resourceSchema, s, scopeSchema, *shape, key);
  auto* hist = ms.metric->mutable_histogram()->mutable_data_points();
  for (const auto& p : *points) {
    const double v = numberValue(p);
    auto [it, added] = ms.points.emplace(shared::attributeIdentity(p.attributes()), hist->size());
    pdata::HistogramDataPoint* h;
    if (added) {
      h = hist->Add();
      pdata::copyTo(p.attributes(), h->mutable_attributes());
      h->set_start_time_unix_nano(p.time_unix_nano());
      for (double b : bounds) h->add_explicit_bounds(b);
      for (size_t i = 0; i <= bounds.size(); ++i) h->add_bucket_counts(0);
      h->set_min(v);
      h->set_max(v);
    } else {
      h = hist->Mutable(it->second);
      h->set_start_time_unix_nano(std::min(h->start_time_unix_nano(), p.time_unix_nano()));
      h->set_min(std::min(h->min(), v));
      h->set_max(std::max(h->max(), v));
    }
    h->set_time_unix_nano(std::max(h->time_unix_nano(), p.time_unix_nano()));
    h->set_count(h->count() + 1);
    h->set_sum(h->sum() + v);
    // A value falls in the first bucket whose upper bound it does not exceed.
    const size_t bucket =
        static_cast<size_t>(std::lower_bound(bounds.begin(), bounds.end(), v) - bounds.begin());
    h->mutable_bucket_counts()->Set(static_cast<int>(bucket),
                                    h->bucket_counts(static_cast<int>(bucket)) + 1);
  }
}

pdata::MetricsData StreamTable::take() {
  pdata::MetricsData out(std::exchange(arena_, pdata::newArena()));
  // What is held lives in out's arena from here on: the table lets go of it whether the batch is
  // made whole or an allocation is refused part way (and the batch goes with what it holds).
  absl::Cleanup forget = [this] { clear(); };
  for (auto& res : resources_) {
    auto* rm = out->add_resource_metrics();
    rm->Swap(res.resource);
    for (auto& scope : res.scopes) {
      auto* sm = rm->add_scope_metrics();
      sm->Swap(scope.scope);
      for (auto& ms : scope.metrics) sm->add_metrics()->Swap(ms.metric);
    }
  }
  return out;
}

void StreamTable::clear() noexcept {
  resources_.clear();
  index_.clear();
}

intervalProcessor::intervalProcessor(const Config& cfg,
                                     std::shared_ptr<component::MetricsConsumer> next)
    : cfg_(cfg) {
  for (const auto& h : cfg.aggregate_to_histogram) {
    std::vector<double> bounds = h.buckets;
    std::sort(bounds.begin(), bounds.end());
    histograms_[h.metric_name] = std::move(bounds);
  }
  emitter_.forwardTo(std::move(next));
}

Error intervalProcessor::start(const RequestContext&, component::ComponentHost&) {
  return emitter_.start(cfg_.interval, [this] { exportHeld(); });
}

Error intervalProcessor::shutdown(const RequestContext&) {
  emitter_.stop();
  return {};
}

pdata::MetricsData intervalProcessor::takeHeld() {
  std::lock_guard lock(mu_);
  return table_.take();
}

void intervalProcessor::exportHeld() {
  pdata::MetricsData held;
  {
    std::lock_guard lock(mu_);
    if (table_.empty()) return;
    held = table_.take();
  }
  emitter_.forwardFromTick(std::move(held));
}

Error intervalProcessor::consumeMetrics(const RequestContext& ctx, pdata::MetricsData md) {
  {
    std::lock_guard lock(mu_);
    // An allocation refused part way may leave a stream indexed without its points: what is held
    // is given up whole.
    absl::Cleanup abandon = [this] { table_.clear(); };
    auto* resources = md->mutable_resource_metrics();
    pdata::removeIf(resources, [&](const pdata::ResourceMetrics& crm) {
      auto& rm = const_cast<pdata::ResourceMetrics&>(crm);
      bool took = false;
      pdata::removeIf(rm.mutable_scope_metrics(), [&](const pdata::ScopeMetrics& csm) {
        auto& sm = const_cast<pdata::ScopeMetrics&>(csm);
        const int before = sm.metrics_size();
        pdata::removeIf(sm.mutable_metrics(), [&](const pdata::Metric& m) {
          auto h = histograms_.find(m.name());
          const auto kind = pdata::metricKind(m);
          if (h != histograms_.end() &&
              (kind == pdata::MetricKind::Gauge || kind == pdata::MetricKind::Sum)) {
            table_.countInto(rm.resource(), rm.schema_url(), sm.scope(), sm.schema_url(), m,
                             h->second);
            return true;
          }
          if (passesThrough(m, cfg_.pass_through)) return false;
          table_.holdLatest(rm.resource(), rm.schema_url(), sm.scope(), sm.schema_url(), m);
          return true;
        });
        // A scope whose metrics were all held leaves the batch handed on.
        const bool emptied = before > 0 && sm.metrics_size() == 0;
        took = took || emptied;
        return emptied;
      });
      return took && rm.scope_metrics_size() == 0;
    });
    std::move(abandon).Cancel();
  }
  return emitter_.forward(ctx, std::move(md));
}

}  // namespace platform::processors::interval
