#include "components/processor/threatenrichmentprocessor/factory.h"

#include "components/processor/threatenrichmentprocessor/processor.h"
#include "platform/component/adapter.h"

namespace morvex::components::threatenrichmentprocessor {

const Error errInvalidConfigType =
    platform::errors::make("config is not of type threatenrichmentprocessor.Config");

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  static const std::shared_ptr<const component::ProcessorFactory> factory = [] {
    auto f = std::make_shared<component::ProcessorFactory>(
        *component::ComponentType::make("threat_enrichment"), createDefaultConfig);
    f->withLogs(createLogsProcessor, component::Stability::Alpha);
    return f;
  }();
  return factory;
}

std::unique_ptr<component::Config> createDefaultConfig() { return std::make_unique<Config>(); }

Result<std::shared_ptr<component::LogsProcessor>> createLogsProcessor(
    const RequestContext&, const component::ProcessorSettings& set, const component::Config& cfg,
    std::shared_ptr<component::LogsConsumer> next) {
  const auto* c = dynamic_cast<const Config*>(&cfg);
  if (c == nullptr) return errInvalidConfigType;
  auto p = std::make_shared<threatEnrichmentProcessor>(set.telemetry.logger,
                                                       std::make_shared<const Config>(*c), set.id);
  component::AdapterOptions options;
  options.start = [p](const RequestContext& ctx, component::ComponentHost& host) {
    return p->start(ctx, host);
  };
  options.shutdown = [p](const RequestContext& ctx) { return p->shutdown(ctx); };
  options.capabilities = {.MutatesData = true};
  return component::NewLogsProcessorAdapter(
      std::move(next),
      [p](const RequestContext& ctx, pdata::LogsData ld) {
        return p->processLogs(ctx, std::move(ld));
      },
      std::move(options));
}

}  // namespace morvex::components::threatenrichmentprocessor
