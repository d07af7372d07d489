#include "platform/processors/transform/aggregate.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "platform/pdata/attributes.h"
#include "platform/pdata/slices.h"
#include "platform/pdata/walk.h"
#include "platform/processors/shared/points.h"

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

double numberAsDouble(const pdata::NumberDataPoint& p) {
  return p.value_case() == pdata::NumberDataPoint::kAsInt ? static_cast<double>(p.as_int())
                                                          : p.as_double();
}

// Integers add with wrap-around, as the published component's do; doubles as they are.
int64_t add(int64_t a, int64_t b) { return shared::wrappingAdd(a, b); }
double add(double a, double b) { return a + b; }

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  if (n % 2 == 1) return v[n / 2];
  return add(v[n / 2 - 1], v[n / 2]) / 2;
}

template <class T>
T combine(const std::vector<T>& values, AggregationType type) {
  switch (type) {
    case AggregationType::Sum:
    case AggregationType::Mean: {
      T s = 0;
      for (T v : values) s = add(s, v);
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
  pdata::List<pdata::NumberDataPoint> out(points->GetArena());
  for (const auto& group : shared::groupPointsByAttributes(points)) {
    pdata::NumberDataPoint& merged = *out.Add();
    merged.CopyFrom(*group.front());
    merged.set_start_time_unix_nano(earliestStart(group));
    if (group.front()->value_case() == pdata::NumberDataPoint::kAsInt) {
      // Integers stay integers: a value never passes through a double on its way.
      std::vector<int64_t> values;
      for (const auto* p : group) {
        values.push_back(p->value_case() == pdata::NumberDataPoint::kAsInt
                             ? p->as_int()
                             : shared::toInt64(p->as_double()));
      }
      merged.set_as_int(combine(values, type));
    } else {
      std::vector<double> values;
      for (const auto* p : group) values.push_back(numberAsDouble(*p));
      merged.set_as_double(combine(values, type));
    }
  }
  points->Swap(&out);
}

void aggregateHistograms(pdata::List<pdata::HistogramDataPoint>* points) {
  pdata::List<pdata::HistogramDataPoint> out(points->GetArena());
  for (const auto& group : shared::groupPointsByAttributes(points)) {
    pdata::HistogramDataPoint& merged = *out.Add();
    merged.CopyFrom(*group.front());
    merged.set_start_time_unix_nano(earliestStart(group));
    // Points with other bounds cannot be added bucket by bucket; they are left out.
    for (size_t i = 1; i < group.size(); ++i) (void)shared::mergeHistogramPoint(&merged, *group[i]);
  }
  points->Swap(&out);
}

void aggregateExponential(pdata::List<pdata::ExponentialHistogramDataPoint>* points) {
  pdata::List<pdata::ExponentialHistogramDataPoint> out(points->GetArena());
  for (const auto& group : shared::groupPointsByAttributes(points)) {
    pdata::ExponentialHistogramDataPoint& merged = *out.Add();
    merged.CopyFrom(*group.front());
    merged.set_start_time_unix_nano(earliestStart(group));
    // Buckets of other widths do not add up; such points are left out.
    for (size_t i = 1; i < group.size(); ++i) {
      (void)shared::mergeExponentialHistogramPoint(&merged, *group[i]);
    }
  }
  points->Swap(&out);
}

}  // namespace

Error aggregateDataPoints(pdata::Metric& m, AggregationType type, std::string_view function) {
  Error failed;
  pdata::withDataPoints(m, [&](auto* points) {
    using Point = std::remove_cvref_t<decltype(*points->begin())>;
    if constexpr (std::is_same_v<Point, pdata::NumberDataPoint>) {
      aggregateNumbers(points, type);
    } else if constexpr (std::is_same_v<Point, pdata::HistogramDataPoint>) {
      if (type != AggregationType::Sum) {
        failed = errors::make("only the sum aggregation function is supported for histograms");
        return;
      }
      aggregateHistograms(points);
    } else if constexpr (std::is_same_v<Point, pdata::ExponentialHistogramDataPoint>) {
      if (type != AggregationType::Sum) {
        failed = errors::make(
            "only the sum aggregation function is supported for exponential histograms");
        return;
      }
      aggregateExponential(points);
    } else {
      failed =
          errors::make(std::string(function) + " does not support aggregating Summary metrics");
    }
  });
  return failed;
}

}  // namespace platform::processors::transform
