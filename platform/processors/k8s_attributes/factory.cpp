#include "platform/processors/k8s_attributes/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/k8s_attributes/processor.h"

namespace platform::processors::k8s_attributes {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "k8s_attributes",
       .signals = {{component::Signal::Traces, component::Stability::Beta},
                   {component::Signal::Metrics, component::Stability::Beta},
                   {component::Signal::Logs, component::Stability::Beta}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: "),
       .alias = "k8sattributes"},
      [](const component::ProcessorSettings& set,
         const Config& cfg) -> Result<std::shared_ptr<k8sAttributesProcessor>> {
        if (Error e = cfg.Validate(); !e.ok()) return e;
        return k8sAttributesProcessor::create(cfg, set.telemetry.logger);
      });
}

}  // namespace platform::processors::k8s_attributes
