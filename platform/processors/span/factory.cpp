#include "platform/processors/span/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/span/processor.h"

namespace platform::processors::span {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "span",
       .signals = {{component::Signal::Traces, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<spanProcessor>> {
        if (Error e = cfg.Validate(); !e.ok()) return e;
        return spanProcessor::create(cfg);
      });
}

}  // namespace platform::processors::span
