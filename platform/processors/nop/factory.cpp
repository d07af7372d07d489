#include "platform/processors/nop/factory.h"

#include "platform/otelcol/config.h"

namespace platform::processors::nop {

namespace {

class NopProcessor : public component::LogsProcessor,
                     public component::MetricsProcessor,
                     public component::TracesProcessor {
 public:
  component::ConsumerCapabilities Capabilities() const override { return {}; }
  Error ConsumeLogs(const RequestContext&, pdata::LogsData) override { return {}; }
  Error ConsumeMetrics(const RequestContext&, pdata::MetricsData) override { return {}; }
  Error ConsumeTraces(const RequestContext&, pdata::TracesData) override { return {}; }
  Error Start(const RequestContext&, component::ComponentHost&) override { return {}; }
  Error Shutdown(const RequestContext&) override { return {}; }
};

template <class P, class C>
Result<std::shared_ptr<P>> create(const RequestContext&, const component::ProcessorSettings&,
                                  const component::Config&, std::shared_ptr<C>) {
  return std::shared_ptr<P>(std::make_shared<NopProcessor>());
}

}  // namespace

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  auto f = std::make_shared<component::ProcessorFactory>(
      *component::ComponentType::make("nop"),
      [] { return std::make_unique<otelcol::EmptyConfig>(); });
  f->withLogs(create<component::LogsProcessor, component::LogsConsumer>,
              component::Stability::Stable)
      .withMetrics(create<component::MetricsProcessor, component::MetricsConsumer>,
                   component::Stability::Stable)
      .withTraces(create<component::TracesProcessor, component::TracesConsumer>,
                  component::Stability::Stable);
  return f;
}

}  // namespace platform::processors::nop
