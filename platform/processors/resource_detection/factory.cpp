#include "platform/processors/resource_detection/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/resource_detection/processor.h"

namespace platform::processors::resource_detection {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "resource_detection",
       .signals = {{component::Signal::Traces, component::Stability::Beta},
                   {component::Signal::Metrics, component::Stability::Beta},
                   {component::Signal::Logs, component::Stability::Beta}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: "),
       .alias = "resourcedetection"},
      [](const component::ProcessorSettings& set,
         const Config& cfg) -> Result<std::shared_ptr<resourceDetectionProcessor>> {
        if (Error e = cfg.Validate(); !e.ok()) return e;
        return resourceDetectionProcessor::create(cfg, set.telemetry.logger);
      });
}

}  // namespace platform::processors::resource_detection
