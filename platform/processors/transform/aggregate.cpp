#include "platform/processors/transform/aggregate.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/pdata/attributes.h"
#include "platform/pdata/slices.h"

namespace platform::processors::transform {

Result<AggregationType> aggregationType(std::string_view name) {
  if (name == "sum") return AggregationType::Sum;
  if (name == "max") return AggregationType::Max;
  if (name == "min") return AggregationType::Min;
  if (name == "mean") return AggregationType::Mean;
  if (name == "median") return AggregationType::Median;
  if (name == "count") return AggregationType::Count;
  return errors::make("unsupported aggregation function: " + std::string(name));
}

namespace {

// The identity of an attribute set: its entries in key order, each key with its encoded value.
std::string attributeIdentity(const pdata::KeyValues& attrs) {
  std::map<std::string_view, const pdata::AnyValue*> sorted;
  for (const auto& kv : attrs) sorted.emplace(kv.key(), &kv.value());
  std::string id;
  for (const auto& [k, v] : sorted) {
    id.append(k).push_back('\0');
    id.append(v->SerializeAsString()).push_back('\0');
  }
  return id;
}

// The data points grouped by attribute set, in the order each set first appears.
template <class P>
std::vector<std::vector<P*>> groupPoints(pdata::List<P>* points) {
  std::vector<std::vector<P*>> groups;
  std::unordered_map<std::string, size_t> index;
  for (auto& p : *points) {
    auto [it, added] = index.emplace(attributeIdentity(p.attributes()), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(&p);
  }
  return groups;
}

double numberAsDouble(const pdata::NumberDataPoint& p) {
  return p.value_case() == pdata::NumberDataPoint::kAsInt ? static_cast<double>(p.as_int())
                                                          : p.as_double();
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  if (n % 2 == 1) return v[n / 2];
  return (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class T>
T combine(const std::vector<T>& values, AggregationType type) {
  switch (type) {
    case AggregationType::Sum:
    case AggregationType::Mean: {
      T s = 0;
      for (T v : values) s += v;
      return type == AggregationType::Mean ? s / static_cast<T>(values.size()) : s;
    }
    case AggregationType::Max:
      return *std::max_element(values.begin(), values.end());
    case AggregationType::Min:
      return *std::min_element(values.begin(), values.end());
    case AggregationType::Median:
      return median(values);
    case AggregationType::Count:
      return static_cast<T>(values.size());
  }
  return 0;
}

// The earliest start time of a group (zero start times left out).
template <class P>
uint64_t earliestStart(const std::vector<P*>& group) {
  uint64_t start = group.front()->start_time_unix_nano();
  for (const P* p : group) {
    const uint64_t s = p->start_time_unix_nano();
    if (s != 0 && (start == 0 || s < start)) start = s;
  }
  return start;
}

void aggregateNumbers(pdata::List<pdata::NumberDataPoint>* points, AggregationType type) {
  pdata::List<pdata::NumberDataPoint> out;
  for (const auto& group : groupPoints(points)) {
    pdata::NumberDataPoint merged = *group.front();
    merged.set_start_time_unix_nano(earliestStart(group));
    if (group.front()->value_case() == pdata::NumberDataPoint::kAsInt) {
      std::vector<int64_t> values;
      for (const auto* p : group)
        values.push_back(static_cast<int64_t>(
            p->value_case() == pdata::NumberDataPoint::kAsInt ? p->as_int() : p->as_double()));
      merged.set_as_int(combine(values, type));
    } else {
      std::vector<double> values;
      for (const auto* p : group) values.push_back(numberAsDouble(*p));
      merged.set_as_double(combine(values, type));
    }
    *out.Add() = std::move(merged);
  }
  points->Swap(&out);
}

void aggregateHistograms(pdata::List<pdata::HistogramDataPoint>* points) {
  pdata::List<pdata::HistogramDataPoint> out;
  for (const auto& group : groupPoints(points)) {
    pdata::HistogramDataPoint merged = *group.front();
    merged.set_start_time_unix_nano(earliestStart(group));
    for (size_t i = 1; i < group.size(); ++i) {
      const auto& p = *group[i];
      // Points with other bounds cannot be added bucket by bucket; they are left out.
      if (p.explicit_bounds_size() != merged.explicit_bounds_size() ||
          !std::equal(p.explicit_bounds().begin(), p.explicit_bounds().end(),
                      merged.explicit_bounds().begin()) ||
          p.bucket_counts_size() != merged.bucket_counts_size()) {
        continue;
      }
      merged.set_count(merged.count() + p.count());
      if (p.has_sum()) merged.set_sum(merged.sum() + p.sum());
      if (p.has_min() && (!merged.has_min() || p.min() < merged.min())) merged.set_min(p.min());
      if (p.has_max() && (!merged.has_max() || p.max() > merged.max())) merged.set_max(p.max());
      for (int b = 0; b < p.bucket_counts_size(); ++b) {
        merged.set_bucket_counts(b, merged.bucket_counts(b) + p.bucket_counts(b));
      }
    }
    *out.Add() = std::move(merged);
  }
  points->Swap(&out);
}

void addBuckets(pdata::ExponentialHistogramDataPoint::Buckets* into,
                const pdata::ExponentialHistogramDataPoint::Buckets& from) {
  if (from.bucket_counts_size() == 0) return;
  if (into->bucket_counts_size() == 0) {
    *into = from;
    return;
  }
  const int32_t lo = std::min(into->offset(), from.offset());
  const int32_t hi = std::max(into->offset() + into->bucket_counts_size(),
                              from.offset() + from.bucket_counts_size());
  std::vector<uint64_t> counts(static_cast<size_t>(hi - lo), 0);
  for (int i = 0; i < into->bucket_counts_size(); ++i) {
    counts[static_cast<size_t>(into->offset() - lo + i)] += into->bucket_counts(i);
  }
  for (int i = 0; i < from.bucket_counts_size(); ++i) {
    counts[static_cast<size_t>(from.offset() - lo + i)] += from.bucket_counts(i);
  }
  into->set_offset(lo);
  into->clear_bucket_counts();
  for (uint64_t c : counts) into->add_bucket_counts(c);
}

void aggregateExponential(pdata::List<pdata::ExponentialHistogramDataPoint>* points) {
  pdata::List<pdata::ExponentialHistogramDataPoint> out;
  for (const auto& group : groupPoints(points)) {
    pdata::ExponentialHistogramDataPoint merged = *group.front();
    merged.set_start_time_unix_nano(earliestStart(group));
    for (size_t i = 1; i < group.size(); ++i) {
      const auto& p = *group[i];
      if (p.scale() != merged.scale()) continue;  // buckets of other widths do not add up
      merged.set_count(merged.count() + p.count());
      merged.set_zero_count(merged.zero_count() + p.zero_count());
      if (p.has_sum()) merged.set_sum(merged.sum() + p.sum());
      if (p.has_min() && (!merged.has_min() || p.min() < merged.min())) merged.set_min(p.min());
      if (p.has_max() && (!merged.has_max() || p.max() > merged.max())) merged.set_max(p.max());
      addBuckets(merged.mutable_positive(), p.positive());
      addBuckets(merged.mutable_negative(), p.negative());
    }
    *out.Add() = std::move(merged);
  }
  points->Swap(&out);
}

}  // namespace

Error aggregateDataPoints(pdata::Metric& m, AggregationType type, std::string_view function) {
  switch (pdata::metricKind(m)) {
    case pdata::MetricKind::Gauge:
      aggregateNumbers(m.mutable_gauge()->mutable_data_points(), type);
      return {};
    case pdata::MetricKind::Sum:
      aggregateNumbers(m.mutable_sum()->mutable_data_points(), type);
      return {};
    case pdata::MetricKind::Histogram:
      if (type != AggregationType::Sum) {
        return errors::make("only the sum aggregation function is supported for histograms");
      }
      aggregateHistograms(m.mutable_histogram()->mutable_data_points());
      return {};
    case pdata::MetricKind::ExponentialHistogram:
      if (type != AggregationType::Sum) {
        return errors::make(
            "only the sum aggregation function is supported for exponential histograms");
      }
      aggregateExponential(m.mutable_exponential_histogram()->mutable_data_points());
      return {};
    case pdata::MetricKind::Summary:
      return errors::make(std::string(function) + " does not support aggregating Summary metrics");
    case pdata::MetricKind::Empty:
      return {};
  }
  return {};
}

}  // namespace platform::processors::transform
