// The metrics SDK: a meter provider that aggregates every instrument cumulatively per attribute
// set, and readers that gather the aggregates on demand (the Prometheus exporter is one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/metrics/metrics.h"

namespace platform::metrics {

enum class InstrumentKind { Counter, UpDownCounter, Histogram, Gauge };

// Series kept per instrument; measurements with further attribute sets go to one overflow series
// carrying only the attribute otel_metric_overflow=true.
inline constexpr size_t kDefaultCardinalityLimit = 2000;
inline constexpr std::string_view kOverflowAttribute = "otel_metric_overflow";

// The bucket bounds of a histogram made without bounds of its own: 0, 5, 10, 25, 50, 75, 100, 250,
// 500, 750, 1000, 2500, 5000, 7500, 10000.
const std::vector<double>& defaultBucketBounds();

struct HistogramPoint {
  // One count per bucket (bounds + 1 buckets): bucket i holds the values in
  // (bounds[i-1], bounds[i]], the last one those above every bound.
  std::vector<uint64_t> bucketCounts;
  double sum = 0;
  uint64_t count = 0;
};

struct DataPoint {
  Attributes attributes;     // sorted by key, keys unique
  int64_t intValue = 0;      // sums and gauges of integer instruments
  double doubleValue = 0;    // sums and gauges of floating-point instruments
  HistogramPoint histogram;  // histograms
};

struct MetricData {
  std::string name;
  std::string description;
  std::string unit;
  InstrumentKind kind = InstrumentKind::Counter;
  bool integer = false;              // recorded as 64-bit integers
  std::vector<double> bucketBounds;  // histograms
  std::vector<DataPoint> points;
};

struct ScopeMetrics {
  std::string name;
  std::string version;
  std::vector<MetricData> metrics;  // in the order the instruments were made
};

struct ResourceMetrics {
  Attributes resource;
  std::vector<ScopeMetrics> scopes;  // in the order the meters were made
};

// Gathers, on demand, the state of the meter provider it is registered with.
class MetricReader {
 public:
  virtual ~MetricReader() = default;

  // The cumulative state of every instrument; an error before the reader is registered with a
  // provider and after that provider's shutdown.
  Result<ResourceMetrics> collect() const;

  struct Source;

 private:
  friend class SdkMeterProvider;
  mutable std::mutex mu_;
  std::weak_ptr<const Source> source_;  // guarded by mu_
};

class SdkMeterProvider : public MeterProvider {
 public:
  struct Options {
    // The resource the metrics describe.
    Attributes resource;
    // Registered with this provider (a reader belongs to one provider).
    std::vector<std::shared_ptr<MetricReader>> readers;
    size_t cardinalityLimit = kDefaultCardinalityLimit;
  };

  explicit SdkMeterProvider(Options options);
  ~SdkMeterProvider() override;

  // The meter of a scope; the same scope gives the same meter. Asking a meter twice for an
  // instrument of one name and kind gives the same instrument; another kind under a name already
  // taken, an invalid name or invalid bucket bounds is an error.
  std::shared_ptr<Meter> meter(std::string_view scopeName, std::string_view version = {}) override;

  // From now on instruments record nothing and readers gather nothing. A second call fails.
  Error shutdown(const RequestContext& ctx);

 private:
  std::shared_ptr<MetricReader::Source> source_;
};

}  // namespace platform::metrics
