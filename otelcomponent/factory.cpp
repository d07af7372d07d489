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

const component::ProcessorFactory* Factory::find(std::string_view type) const {
  auto t = component::ComponentType::make(type);
  if (!t.ok()) return nullptr;
  auto it = otelFactories_.processors.find(*t);
  return it == otelFactories_.processors.end() ? nullptr : it->second.get();
}

component::ProcessorSettings Factory::settings(std::string_view type, std::string_view name) const {
  component::ProcessorSettings s = fixedSettings_;
  // The identifier keeps the type text the configuration used (an older alias stays an alias).
  s.id = component::ComponentID(*component::ComponentType::make(type), std::string(name));
  return s;
}

Result<std::shared_ptr<component::LogsProcessor>> Factory::CreateLogsProcessor(
    const RequestContext& ctx, std::string_view type, std::string_view name,
    const component::Config& cfg, std::shared_ptr<component::LogsConsumer> next) const {
  const component::ProcessorFactory* f = find(type);
  if (!f) return ErrProcessorNotRegistered;
  return f->CreateLogs(ctx, settings(type, name), cfg, std::move(next));
}

Result<std::shared_ptr<component::MetricsProcessor>> Factory::CreateMetricsProcessor(
    const RequestContext& ctx, std::string_view type, std::string_view name,
    const component::Config& cfg, std::shared_ptr<component::MetricsConsumer> next) const {
  const component::ProcessorFactory* f = find(type);
  if (!f) return ErrProcessorNotRegistered;
  return f->CreateMetrics(ctx, settings(type, name), cfg, std::move(next));
}

Result<std::shared_ptr<component::TracesProcessor>> Factory::CreateTracesProcessor(
    const RequestContext& ctx, std::string_view type, std::string_view name,
    const component::Config& cfg, std::shared_ptr<component::TracesConsumer> next) const {
  const component::ProcessorFactory* f = find(type);
  if (!f) return ErrProcessorNotRegistered;
  return f->CreateTraces(ctx, settings(type, name), cfg, std::move(next));
}

}  // namespace morvex::otelcomponent
