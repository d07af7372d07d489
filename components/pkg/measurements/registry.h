// Registries of throughput measurements: the interface an agent extension may offer, the
// resettable registry that turns everything that changed since the last collection into one OTLP
// batch, the process-wide registry and the process's session id.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "components/pkg/measurements/measurements.h"
#include "platform/memory/unrefused.h"

namespace morvex::components::measurements {

// What an agent extension offers to collect the counters of processors.
class ThroughputMeasurementsRegistry {
 public:
  virtual ~ThroughputMeasurementsRegistry() = default;
  virtual Error RegisterThroughputMeasurements(const std::string& processorID,
                                               std::shared_ptr<ThroughputMeasurements> tm) = 0;
};

// Keeps the first counter set registered under each processor id for its own life (no entry is
// ever removed). Registration is safe at any time, also during a collection; collections of one
// registry do not overlap (one collecting thread).
class ResettableThroughputMeasurementsRegistry : public ThroughputMeasurementsRegistry {
 public:
  explicit ResettableThroughputMeasurementsRegistry(bool emitCountMetrics)
      : emitCountMetrics_(emitCountMetrics) {}

  // Error: "measurements for processor %q was already registered"; the first entry stays.
  Error RegisterThroughputMeasurements(const std::string& processorID,
                                       std::shared_ptr<ThroughputMeasurements> tm) override;

  // One ResourceMetrics (empty resource) with one ScopeMetrics (empty scope) holding the metrics
  // of every entry whose sequence number moved since its last collection; every point carries
  // `extra` and "session_id" after the processor's own attributes. With no point at all: an empty
  // batch without any resource.
  pdata::MetricsData OTLPMeasurements(const Labels& extra);

  size_t size() const;

 private:
  struct processorMeasurements {
    std::shared_ptr<ThroughputMeasurements> measurements;
    std::atomic<int64_t> lastCollectedSequence{0};
  };

  const bool emitCountMetrics_;
  mutable std::mutex mu_;  // guards the map; entries are read outside it
  platform::memory::FlatHashMap<std::string, std::shared_ptr<processorMeasurements>> measurements_;
};

// The process's session id: a version-7 UUID made once, on first use; main makes it at start-up.
const std::string& SessionID();
// Makes SessionID now; an error when no UUID could be made (the program then ends).
Error initSessionID();

// The process-wide registry (no count metrics), used by processors that report through neither
// an OpAMP extension nor an agent extension. Lives for the whole process.
ResettableThroughputMeasurementsRegistry& TessalineAgentThroughputMeasurementsRegistry();

}  // namespace morvex::components::measurements
