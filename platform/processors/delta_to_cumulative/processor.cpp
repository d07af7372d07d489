#include "platform/processors/delta_to_cumulative/processor.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/pdata/scratch.h"
#include "platform/pdata/slices.h"
#include "platform/pdata/walk.h"
#include "platform/processors/shared/points.h"

namespace platform::processors::delta_to_cumulative {

namespace {

void add(pdata::NumberDataPoint& total, const pdata::NumberDataPoint& p) {
  const bool totalInt = pdata::numberValueKind(total) == pdata::NumberValueKind::Int;
  const bool pointInt = pdata::numberValueKind(p) == pdata::NumberValueKind::Int;
  if (totalInt && pointInt) {
    total.set_as_int(static_cast<int64_t>(static_cast<uint64_t>(total.as_int()) +
                                          static_cast<uint64_t>(p.as_int())));
    return;
  }
  const double a = totalInt ? static_cast<double>(total.as_int()) : total.as_double();
  const double b = pointInt ? static_cast<double>(p.as_int()) : p.as_double();
  total.set_as_double(a + b);
}

void add(pdata::HistogramDataPoint& total, const pdata::HistogramDataPoint& p) {
  // When the bounds changed, a new total.
  if (!shared::mergeHistogramPoint(&total, p)) total.CopyFrom(p);
}

void add(pdata::ExponentialHistogramDataPoint& total,
         const pdata::ExponentialHistogramDataPoint& p) {
  shared::accumulateExponentialHistogramPoint(&total, p);
}

void add(pdata::SummaryDataPoint& total, const pdata::SummaryDataPoint& p) {
  total.set_count(total.count() + p.count());
  total.set_sum(total.sum() + p.sum());
  total.mutable_quantile_values()->CopyFrom(p.quantile_values());
}

// `z` (a new point) made the point of value zero just before a new stream's start.
template <class P>
void zeroBefore(const P& first, P& z) {
  z.mutable_attributes()->CopyFrom(first.attributes());
  z.set_start_time_unix_nano(first.start_time_unix_nano() - 1);
  z.set_time_unix_nano(first.start_time_unix_nano() - 1);
  if constexpr (std::is_same_v<P, pdata::NumberDataPoint>) {
    if (pdata::numberValueKind(first) == pdata::NumberValueKind::Int) {
      z.set_as_int(0);
    } else {
      z.set_as_double(0);
    }
  } else if constexpr (std::is_same_v<P, pdata::HistogramDataPoint>) {
    z.mutable_explicit_bounds()->CopyFrom(first.explicit_bounds());
    z.mutable_bucket_counts()->Resize(first.bucket_counts_size(), 0);
  } else if constexpr (std::is_same_v<P, pdata::ExponentialHistogramDataPoint>) {
    z.set_scale(first.scale());
  }
}

// The aggregation temporality of a sum, histogram or exponential histogram.
std::optional<pdata::AggregationTemporality> temporality(const pdata::Metric& m) {
  switch (pdata::metricKind(m)) {
    case pdata::MetricKind::Sum:
      return m.sum().aggregation_temporality();
    case pdata::MetricKind::Histogram:
      return m.histogram().aggregation_temporality();
    case pdata::MetricKind::ExponentialHistogram:
      return m.exponential_histogram().aggregation_temporality();
    default:
      return std::nullopt;
  }
}

void setCumulative(pdata::Metric& m) {
  constexpr auto kCumulative = pdata::AGGREGATION_TEMPORALITY_CUMULATIVE;
  switch (pdata::metricKind(m)) {
    case pdata::MetricKind::Sum:
      m.mutable_sum()->set_aggregation_temporality(kCumulative);
      break;
    case pdata::MetricKind::Histogram:
      m.mutable_histogram()->set_aggregation_temporality(kCumulative);
      break;
    case pdata::MetricKind::ExponentialHistogram:
      m.mutable_exponential_histogram()->set_aggregation_temporality(kCumulative);
      break;
    default:
      break;
  }
}

}  // namespace

deltaToCumulativeProcessor::deltaToCumulativeProcessor(const Config& cfg)
    : summaries_(cfg.accumulate_summaries),
      streams_(cfg.max_streams <= 0 ? std::numeric_limits<size_t>::max()
                                    : static_cast<size_t>(cfg.max_streams)) {}

template <class Points>
void deltaToCumulativeProcessor::accumulate(Points* points) {
  using P = std::remove_cvref_t<decltype(points->Get(0))>;
  pdata::Scratch<pdata::List<P>> zeros(points->GetArena());
  pdata::keepIf(points, [&](P& p) {
    bool created = false;
    State* s = streams_.findOrCreate(p.attributes(), created);
    if (s == nullptr) return false;  // over the stream limit
    pdata::Compacted<P>& held =
        shared::pointSlot<P>(s->number, s->histogram, s->exponential, s->summary);
    if (created) {
      held.reset().CopyFrom(p);
      if constexpr (!std::is_same_v<P, pdata::SummaryDataPoint>) {
        if (p.start_time_unix_nano() != 0) zeroBefore(p, *zeros->Add());
      }
      return true;
    }
    P& total = *held;
    if (p.time_unix_nano() <= total.time_unix_nano()) return false;  // not newer
    add(total, p);
    total.set_time_unix_nano(p.time_unix_nano());
    total.set_flags(p.flags());
    if constexpr (!std::is_same_v<P, pdata::SummaryDataPoint>) {
      total.mutable_exemplars()->CopyFrom(p.exemplars());
    }
    p.CopyFrom(total);
    held.compact();
    return true;
  });
  pdata::moveAndAppend(zeros.get(), points);
}

size_t deltaToCumulativeProcessor::stateBytes() const {
  size_t n = 0;
  streams_.forEach([&](const State& s) {
    n += s.number.storageBytes() + s.histogram.storageBytes() + s.exponential.storageBytes() +
         s.summary.storageBytes();
  });
  return n;
}

Result<pdata::MetricsData> deltaToCumulativeProcessor::processMetrics(const RequestContext&,
                                                                      pdata::MetricsData md) {
  constexpr auto kDelta = pdata::AGGREGATION_TEMPORALITY_DELTA;
  for (auto& rm : *md->mutable_resource_metrics()) {
    for (auto& sm : *rm.mutable_scope_metrics()) {
      pdata::keepIf(sm.mutable_metrics(), [&](pdata::Metric& m) {
        bool hadPoints = false, hasPoints = false;
        auto run = [&](auto* points) {
          hadPoints = !points->empty();
          accumulate(points);
          hasPoints = !points->empty();
        };
        const pdata::MetricKind kind = pdata::metricKind(m);
        if (kind == pdata::MetricKind::Summary ? !summaries_
                                               : temporality(m) != std::optional(kDelta)) {
          return true;
        }
        streams_.setMetric(rm.resource(), sm.scope(), m);
        pdata::withDataPoints(m, run);
        setCumulative(m);
        return hasPoints || !hadPoints;  // a metric whose every point was dropped goes
      });
    }
  }
  return md;
}

}  // namespace platform::processors::delta_to_cumulative
