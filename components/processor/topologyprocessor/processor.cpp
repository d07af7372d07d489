#include "components/processor/topologyprocessor/processor.h"

#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "components/processor/topologyprocessor/reporter.h"
#include "platform/component/extensions.h"
#include "platform/component/instance_table.h"
#include "platform/strings/format.h"

namespace morvex::components::topologyprocessor {

namespace errors = platform::errors;

namespace {

component::InstanceTable<topologyProcessor>& table() {
  static auto* t = new component::InstanceTable<topologyProcessor>();
  return *t;
}

// The gateway id: the id text without a leading "topology/".
std::string gatewayID(const component::ComponentID& id) {
  std::string text = id.str();
  constexpr std::string_view prefix = "topology/";
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

}  // namespace

topologyProcessor::topologyProcessor(log::Logger logger, const Config& cfg,
                                     component::ComponentID id,
                                     std::shared_ptr<const platform::clock::Clock> clock)
    : logger_(std::move(logger)),
      topology_(std::make_shared<TopoState>(GatewayInfo{.OrganizationID = cfg.OrganizationID,
                                                        .AccountID = cfg.AccountID,
                                                        .Configuration = cfg.Configuration,
                                                        .GatewayID = gatewayID(id)},
                                            std::move(clock))),
      processorID_(std::move(id)),
      opampExtensionID_(cfg.OpAMP),
      global_(cfg.Global),
      tessalineExtensionID_(cfg.TessalineExtension) {}

void topologyProcessor::processTopologyHeaders(const RequestContext& ctx) {
  static constexpr std::string_view kHeaders[] = {
      "X-Tessaline-Configuration", "X-Tessaline-Account-ID", "X-Tessaline-Organization-ID",
      "X-Tessaline-Resource-Name"};
  std::string values[4];
  for (size_t i = 0; i < 4; ++i) {
    std::vector<std::string> v = ctx.clientMetadata(kHeaders[i]);
    if (v.empty() || v[0].empty()) return;
    values[i] = std::move(v[0]);
  }
  topology_->UpsertRoute(ctx, {.OrganizationID = values[2],
                               .AccountID = values[1],
                               .Configuration = values[0],
                               .GatewayID = values[3]});
}

Error topologyProcessor::start(const RequestContext&, component::ComponentHost& host) {
  if (started_.exchange(true)) return {};
  if (global_ && !opampExtensionID_.set()) {
    logger_.warn("global is set but opamp is not; ignoring global settings.");
  }
  if (opampExtensionID_.set()) {
    if (tessalineExtensionID_) {
      logger_.warn(
          "Both opamp and tessaline_extension are set; using opamp. tessaline_extension is "
          "deprecated.");
    }
    std::optional<opamp::ReportSettings> settings;
    if (global_) settings = opamp::ReportSettings{global_->Interval, {}};
    return reporter_.start(host, logger_, opampExtensionID_.id, processorID_.str(), topology_,
                           std::move(settings));
  }
  if (tessalineExtensionID_) {
    logger_.warn("tessaline_extension is deprecated; configure opamp instead.");
    const auto found = component::findExtension<TopoRegistry>(host, tessalineExtensionID_->id);
    if (found.found) {
      const auto& registry = found.ext;
      if (!registry) {
        return errors::make("extension " +
                            platform::strings::quote(tessalineExtensionID_->id.str()) +
                            " is not an topology state registry");
      }
      if (Error e = registry->RegisterTopologyState(processorID_.str(), topology_)) {
        return errors::wrap("register topology state", e);
      }
      return {};
    }
  }
  registerWithAgentRegistry();
  return {};
}

void topologyProcessor::registerWithAgentRegistry() {
  Error e = TessalineAgentTopologyRegistry().RegisterTopologyState(processorID_.str(), topology_);
  if (e)
    logger_.warn("Failed to register topology state with tessaline agent registry.", {log::err(e)});
}

Error topologyProcessor::shutdown(const RequestContext& ctx) {
  if (!reporter_.close()) return {};
  unregisterProcessor(processorID_, this);
  return reporter_.release(ctx);
}

std::shared_ptr<topologyProcessor> createOrGetProcessor(const Config& cfg,
                                                        const component::ProcessorSettings& set) {
  auto p = table().getOrCreate(set.id, [&]() -> Result<std::shared_ptr<topologyProcessor>> {
    return std::make_shared<topologyProcessor>(set.telemetry.logger, cfg, set.id, set.clock);
  });
  return *p;  // making an instance cannot fail
}

void unregisterProcessor(const component::ComponentID& id, const topologyProcessor* instance) {
  table().remove(id, instance);
}

size_t processorCount() { return table().size(); }

}  // namespace morvex::components::topologyprocessor
