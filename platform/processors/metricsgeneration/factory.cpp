#include "platform/processors/metricsgeneration/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/metricsgeneration/processor.h"

namespace platform::processors::metricsgeneration {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "metricsgeneration",
       .signals = {{component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<metricsGenerationProcessor>> {
        if (Error e = cfg.Validate(); !e.ok()) return e;
        // Attribute matching is behind a feature gate that is off, as every gate is here.
        return std::make_shared<metricsGenerationProcessor>(cfg.rules, false);
      });
}

}  // namespace platform::processors::metricsgeneration
