// The metrics API: meters and their instruments, meter providers and the process-wide provider.
// The SDK (aggregation, Prometheus exposition) implements these interfaces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/telemetry/attribute.h"

namespace platform::metrics {

using telemetry::Attribute;
using telemetry::Attributes;

template <class T>
class Counter {
 public:
  virtual ~Counter() = default;
  virtual void add(T value, const Attributes& attrs = {}) = 0;
  // False when what is added goes nowhere (no provider records it), so that a caller may
  // skip making its attributes.
  virtual bool enabled() { return true; }
};

template <class T>
class UpDownCounter {
 public:
  virtual ~UpDownCounter() = default;
  virtual void add(T value, const Attributes& attrs = {}) = 0;
  // False when what is added goes nowhere (no provider records it), so that a caller may
  // skip making its attributes.
  virtual bool enabled() { return true; }
};

template <class T>
class Histogram {
 public:
  virtual ~Histogram() = default;
  virtual void record(T value, const Attributes& attrs = {}) = 0;
  // False when what is recorded goes nowhere (no provider records it), so that a caller may
  // skip making its attributes.
  virtual bool enabled() { return true; }
};

template <class T>
class Gauge {
 public:
  virtual ~Gauge() = default;
  virtual void record(T value, const Attributes& attrs = {}) = 0;
  // False when what is recorded goes nowhere (no provider records it), so that a caller may
  // skip making its attributes.
  virtual bool enabled() { return true; }
};

struct InstrumentOptions {
  std::string description;
  std::string unit;
  // Histograms only: explicit bucket upper bounds; empty means the SDK's default bounds.
  std::vector<double> bucketBounds;
};

class Meter {
 public:
  virtual ~Meter() = default;
  virtual Result<std::shared_ptr<Counter<int64_t>>> int64Counter(std::string_view name,
                                                                 const InstrumentOptions& o = {}) = 0;
  virtual Result<std::shared_ptr<Counter<double>>> float64Counter(std::string_view name,
                                                                  const InstrumentOptions& o = {}) = 0;
  virtual Result<std::shared_ptr<UpDownCounter<int64_t>>> int64UpDownCounter(
      std::string_view name, const InstrumentOptions& o = {}) = 0;
  virtual Result<std::shared_ptr<Histogram<int64_t>>> int64Histogram(
      std::string_view name, const InstrumentOptions& o = {}) = 0;
  virtual Result<std::shared_ptr<Histogram<double>>> float64Histogram(
      std::string_view name, const InstrumentOptions& o = {}) = 0;
  virtual Result<std::shared_ptr<Gauge<int64_t>>> int64Gauge(std::string_view name,
                                                             const InstrumentOptions& o = {}) = 0;
  virtual Result<std::shared_ptr<Gauge<double>>> float64Gauge(std::string_view name,
                                                              const InstrumentOptions& o = {}) = 0;
};

class MeterProvider {
 public:
  virtual ~MeterProvider() = default;
  virtual std::shared_ptr<Meter> meter(std::string_view scopeName, std::string_view version = {}) = 0;
};

// A provider whose instruments record nothing.
std::shared_ptr<MeterProvider> noopMeterProvider();

// The process-wide provider. Until setGlobalMeterProvider is called it is a forwarding
// placeholder: instruments taken from it early forward to the provider installed later.
std::shared_ptr<MeterProvider> globalMeterProvider();
void setGlobalMeterProvider(std::shared_ptr<MeterProvider> provider);

}  // namespace platform::metrics
