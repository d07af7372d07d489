#include "components/pkg/measurements/registry.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/strings/format.h"
#include "platform/uuid/uuid.h"

namespace morvex::components::measurements {

namespace errors = platform::errors;

Error ResettableThroughputMeasurementsRegistry::RegisterThroughputMeasurements(
    const std::string& processorID, std::shared_ptr<ThroughputMeasurements> tm) {
  std::lock_guard lock(mu_);
  auto [it, inserted] = measurements_.try_emplace(processorID);
  if (!inserted) {
    return errors::make("measurements for processor " + platform::strings::quote(processorID) +
                        " was already registered");
  }
  it->second = std::make_shared<processorMeasurements>();
  it->second->measurements = std::move(tm);
  return {};
}

size_t ResettableThroughputMeasurementsRegistry::size() const {
  std::lock_guard lock(mu_);
  return measurements_.size();
}

pdata::MetricsData ResettableThroughputMeasurementsRegistry::OTLPMeasurements(const Labels& extra) {
  pdata::MetricsData md;
  pdata::ScopeMetrics* sm = md->add_resource_metrics()->add_scope_metrics();
  // The extras in key order, then "session_id" (which takes the place of an extra of that name).
  OrderedLabels labels(extra.begin(), extra.end());
  putLabel(labels, "session_id", SessionID());

  std::vector<std::shared_ptr<processorMeasurements>> entries;
  {
    std::lock_guard lock(mu_);
    entries.reserve(measurements_.size());
    for (const auto& [id, e] : measurements_) entries.push_back(e);
  }
  bool anyPoint = false;
  for (const auto& e : entries) {
    const int64_t seq = e->measurements->SequenceNumber();
    if (e->lastCollectedSequence.load(std::memory_order_relaxed) >= seq) continue;
    const int before = sm->metrics_size();
    exportThroughputMeasurements(*e->measurements, emitCountMetrics_, labels,
                                 sm->mutable_metrics());
    if (sm->metrics_size() > before) anyPoint = true;
    e->lastCollectedSequence.store(e->measurements->SequenceNumber(), std::memory_order_relaxed);
  }
  if (!anyPoint) return pdata::MetricsData();
  return md;
}

namespace {

const Result<std::string>& sessionID() {
  static const Result<std::string> id = platform::uuid::NewV7();
  return id;
}

}  // namespace

const std::string& SessionID() {
  const Result<std::string>& id = sessionID();
  if (!id.ok()) {
    std::fprintf(stderr, "make session id: %s\n", id.error().text().c_str());
    std::exit(1);
  }
  return *id;
}

Error initSessionID() {
  const Result<std::string>& id = sessionID();
  if (!id.ok()) return errors::wrap("make session id", id.error());
  return {};
}

ResettableThroughputMeasurementsRegistry& TessalineAgentThroughputMeasurementsRegistry() {
  static auto* registry = new ResettableThroughputMeasurementsRegistry(false);
  return *registry;
}

}  // namespace morvex::components::measurements
