// Topology state: this gateway's identity and the gateways that sent batches through it, each with
// the time it was last seen; the registries that collect the states of many processors; and the
// JSON form of a report.
#pragma once

#include <absl/time/time.h>

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/memory/unrefused.h"

namespace morvex::components::topologyprocessor {

using platform::Error;
using platform::RequestContext;

// The identity of a gateway; two are equal when all four texts are.
struct GatewayInfo {
  std::string OrganizationID;
  std::string AccountID;
  std::string Configuration;
  std::string GatewayID;
  friend auto operator<=>(const GatewayInfo&, const GatewayInfo&) = default;
};

struct GatewayRecord {
  GatewayInfo Gateway;
  absl::Time LastUpdated;
};

// The report record of one processor.
struct TopoInfo {
  GatewayInfo GatewaySource;
  std::vector<GatewayRecord> GatewayDestinations;
};

// The state of one processor instance. Routes are added by batches on any thread.
class TopoState {
 public:
  // Routes are dated by `clock` (the system's when null).
  explicit TopoState(GatewayInfo source,
                     std::shared_ptr<const platform::clock::Clock> clock = nullptr)
      : GatewaySource(std::move(source)), clock_(platform::clock::orSystem(std::move(clock))) {}

  // Records `gateway` as seen now.
  void UpsertRoute(const RequestContext& ctx, const GatewayInfo& gateway);

  const GatewayInfo GatewaySource;

 private:
  friend TopoInfo getTopoInfoFromState(const TopoState& state);
  const std::shared_ptr<const platform::clock::Clock> clock_;
  mutable std::shared_mutex mux_;
  std::map<GatewayInfo, absl::Time> routeTable_;  // guarded by mux_
};

// The source and one destination per recorded route, times in UTC.
TopoInfo getTopoInfoFromState(const TopoState& state);

// What an agent extension may offer to collect topology states.
class TopoRegistry {
 public:
  virtual ~TopoRegistry() = default;
  virtual Error RegisterTopologyState(const std::string& processorID,
                                      std::shared_ptr<TopoState> state) = 0;
  virtual void Reset() = 0;
};

// Keeps the first state registered under each processor id for its own life. Safe for concurrent
// registration and collection.
class ResettableTopologyRegistry {
 public:
  // Error: "topology for processor %q was already registered"; the first state stays.
  Error RegisterTopologyState(const std::string& processorID, std::shared_ptr<TopoState> state);
  // The records of the states that have at least one destination.
  std::vector<TopoInfo> TopologyInfos() const;
  size_t size() const;

 private:
  mutable std::mutex mu_;
  platform::memory::FlatHashMap<std::string, std::shared_ptr<TopoState>> topology_;
};

// The process-wide registry; lives for the whole process.
ResettableTopologyRegistry& TessalineAgentTopologyRegistry();

// The compact JSON array of the records: {"gatewaySource":G,"gatewayDestinations":[{"gateway":G,
// "lastUpdated":T}]} with G = {"organizationID","accountID","configuration","gatewayID"} and T in
// RFC 3339 in UTC with up to nine fraction digits, trailing zeros dropped.
std::string encodeTopologyInfos(const std::vector<TopoInfo>& infos);

}  // namespace morvex::components::topologyprocessor
