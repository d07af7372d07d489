#include "components/processor/topologyprocessor/topology.h"

#include "platform/json/writer.h"
#include "platform/strings/format.h"

namespace morvex::components::topologyprocessor {

namespace errors = platform::errors;

void TopoState::UpsertRoute(const RequestContext&, const GatewayInfo& gateway) {
  const absl::Time now = clock_->now();
  std::unique_lock lock(mux_);
  routeTable_[gateway] = now;
}

TopoInfo getTopoInfoFromState(const TopoState& state) {
  TopoInfo info{state.GatewaySource, {}};
  std::shared_lock lock(state.mux_);
  info.GatewayDestinations.reserve(state.routeTable_.size());
  for (const auto& [gateway, seen] : state.routeTable_) {
    info.GatewayDestinations.push_back({gateway, seen});
  }
  return info;
}

Error ResettableTopologyRegistry::RegisterTopologyState(const std::string& processorID,
                                                        std::shared_ptr<TopoState> state) {
  std::lock_guard lock(mu_);
  if (!topology_.try_emplace(processorID, std::move(state)).second) {
    return errors::make("topology for processor " + platform::strings::quote(processorID) +
                        " was already registered");
  }
  return {};
}

std::vector<TopoInfo> ResettableTopologyRegistry::TopologyInfos() const {
  std::vector<std::shared_ptr<TopoState>> states;
  {
    std::lock_guard lock(mu_);
    states.reserve(topology_.size());
    for (const auto& [id, s] : topology_) states.push_back(s);
  }
  std::vector<TopoInfo> out;
  for (const auto& s : states) {
    TopoInfo info = getTopoInfoFromState(*s);
    if (!info.GatewayDestinations.empty()) out.push_back(std::move(info));
  }
  return out;
}

size_t ResettableTopologyRegistry::size() const {
  std::lock_guard lock(mu_);
  return topology_.size();
}

ResettableTopologyRegistry& TessalineAgentTopologyRegistry() {
  static auto* registry = new ResettableTopologyRegistry();
  return *registry;
}

namespace {

void writeGateway(platform::json::Writer& w, const GatewayInfo& g) {
  w.beginObject();
  w.key("organizationID");
  w.string(g.OrganizationID);
  w.key("accountID");
  w.string(g.AccountID);
  w.key("configuration");
  w.string(g.Configuration);
  w.key("gatewayID");
  w.string(g.GatewayID);
  w.endObject();
}

}  // namespace

std::string encodeTopologyInfos(const std::vector<TopoInfo>& infos) {
  std::string out;
  platform::json::Writer w(out);
  w.beginArray();
  for (const auto& info : infos) {
    w.beginObject();
    w.key("gatewaySource");
    writeGateway(w, info.GatewaySource);
    w.key("gatewayDestinations");
    w.beginArray();
    for (const auto& d : info.GatewayDestinations) {
      w.beginObject();
      w.key("gateway");
      writeGateway(w, d.Gateway);
      w.key("lastUpdated");
      w.string(absl::FormatTime("%Y-%m-%d%ET%H:%M:%E*SZ", d.LastUpdated, absl::UTCTimeZone()));
      w.endObject();
    }
    w.endArray();
    w.endObject();
  }
  w.endArray();
  return out;
}

}  // namespace morvex::components::topologyprocessor
