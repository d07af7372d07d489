#include "platform/processors/redaction/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/redaction/processor.h"

namespace platform::processors::redaction {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "redaction",
       .signals = {{component::Signal::Traces, component::Stability::Beta},
                   {component::Signal::Logs, component::Stability::Alpha},
                   {component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<redactionProcessor>> {
        if (Error e = cfg.Validate(); !e.ok()) return e;
        return redactionProcessor::create(cfg);
      });
}

}  // namespace platform::processors::redaction
