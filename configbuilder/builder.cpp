#include "configbuilder/builder.h"

namespace morvex::configbuilder {

const ComponentType& noopComponentType() {
  static const ComponentType t = *ComponentType::make("nop");
  return t;
}

const ComponentID& nopID() {
  static const ComponentID id(noopComponentType());
  return id;
}

const platform::otelcol::PipelineID& pipelineID(Signal signal) {
  // In the order of the enumeration.
  static const ComponentID ids[] = {
      ComponentID(*ComponentType::make(platform::component::signalName(Signal::Logs))),
      ComponentID(*ComponentType::make(platform::component::signalName(Signal::Metrics))),
      ComponentID(*ComponentType::make(platform::component::signalName(Signal::Traces))),
  };
  return ids[static_cast<int>(signal)];
}

Result<platform::otelcol::CollectorConfig> Builder::Build(
    const platform::RequestContext&, const platform::otelcol::ComponentFactories& factories) const {
  auto cfg = platform::otelcol::resolve(*this, factories);
  if (!cfg.ok()) return platform::errors::wrap("failed to get create OTEL config", cfg.error());
  return cfg;
}

}  // namespace morvex::configbuilder
