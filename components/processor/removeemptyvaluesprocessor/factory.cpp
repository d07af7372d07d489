#include "components/processor/removeemptyvaluesprocessor/factory.h"

#include "components/processor/removeemptyvaluesprocessor/processor.h"
#include "platform/component/adapter.h"

namespace morvex::components::removeemptyvaluesprocessor {

const Error errInvalidConfigType =
    platform::errors::make("config is not of type removeemptyvaluesprocessor.Config");

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  static const std::shared_ptr<const component::ProcessorFactory> factory = [] {
    auto f = std::make_shared<component::ProcessorFactory>(
        *component::ComponentType::make("removeemptyvalues"), createDefaultConfig);
    f->withTraces(createTracesProcessor, component::Stability::Alpha)
        .withLogs(createLogsProcessor, component::Stability::Alpha)
        .withMetrics(createMetricsProcessor, component::Stability::Alpha);
    return f;
  }();
  return factory;
}

std::unique_ptr<component::Config> createDefaultConfig() { return std::make_unique<Config>(); }

namespace {

// The instance for a configuration record (copied), or errInvalidConfigType.
Result<std::shared_ptr<emptyValueProcessor>> newProcessor(const component::ProcessorSettings& set,
                                                          const component::Config& cfg) {
  const auto* c = dynamic_cast<const Config*>(&cfg);
  if (c == nullptr) return errInvalidConfigType;
  return std::make_shared<emptyValueProcessor>(set.telemetry.logger, *c);
}

}  // namespace

Result<std::shared_ptr<component::LogsProcessor>> createLogsProcessor(
    const RequestContext&, const component::ProcessorSettings& set, const component::Config& cfg,
    std::shared_ptr<component::LogsConsumer> next) {
  auto p = newProcessor(set, cfg);
  if (!p.ok()) return p.error();
  return component::NewLogsProcessorAdapter(
      std::move(next), [p = *p](const RequestContext& ctx, pdata::LogsData ld) {
        return p->processLogs(ctx, std::move(ld));
      });
}

Result<std::shared_ptr<component::MetricsProcessor>> createMetricsProcessor(
    const RequestContext&, const component::ProcessorSettings& set, const component::Config& cfg,
    std::shared_ptr<component::MetricsConsumer> next) {
  auto p = newProcessor(set, cfg);
  if (!p.ok()) return p.error();
  return component::NewMetricsProcessorAdapter(
      std::move(next), [p = *p](const RequestContext& ctx, pdata::MetricsData md) {
        return p->processMetrics(ctx, std::move(md));
      });
}

Result<std::shared_ptr<component::TracesProcessor>> createTracesProcessor(
    const RequestContext&, const component::ProcessorSettings& set, const component::Config& cfg,
    std::shared_ptr<component::TracesConsumer> next) {
  auto p = newProcessor(set, cfg);
  if (!p.ok()) return p.error();
  return component::NewTracesProcessorAdapter(
      std::move(next), [p = *p](const RequestContext& ctx, pdata::TracesData td) {
        return p->processTraces(ctx, std::move(td));
      });
}

}  // namespace morvex::components::removeemptyvaluesprocessor
