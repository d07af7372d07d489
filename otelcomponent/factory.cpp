#include "otelcomponent/factory.h"

namespace morvex::otelcomponent {

namespace errors = platform::errors;

const Error ErrProcessorNotRegistered = errors::make("processor not registered");

Result<std::shared_ptr<const Factory>> Factory::NewFactory(const platform::log::Logger& logger,
                                                           const FactoriesFunc& defaultFactories) {
  auto f = defaultFactories();
  if (!f.ok()) return errors::wrap("failed to get factories", f.error());
  return std::make_shared<const Factory>(std::move(*f), logger);
}

Factory::Factory(platform::otelcol::ComponentFactories factories,
                 const platform::log::Logger& logger)
    : otelFactories_(std::move(factories)), logger_(logger.named("factory")) {
  fixedSettings_.telemetry.logger = logger_;
  fixedSettings_.buildInfo = {"otelcol", "OpenTelemetry Collector", "latest"};
}

const Factory::ProcessorEntry* Factory::find(std::string_view type) const {
  auto t = component::ComponentType::make(type);
  if (!t.ok()) return nullptr;
  auto it = otelFactories_.processors.find(*t);
  return it == otelFactories_.processors.end() ? nullptr : &*it;
}

bool Factory::forwardsLater(std::string_view type) const {
  const auto* f = find(type);
  return f != nullptr && f->second->forwardsLater();
}

component::ProcessorSettings Factory::settings(const component::ComponentType& type,
                                               std::string_view name,
                                               const platform::log::Logger& logger) const {
  component::ProcessorSettings s = fixedSettings_;
  s.id = component::ComponentID(type, std::string(name));
  s.telemetry.logger = logger;
  return s;
}

}  // namespace morvex::otelcomponent
