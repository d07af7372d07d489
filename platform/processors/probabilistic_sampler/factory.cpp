#include "platform/processors/probabilistic_sampler/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/probabilistic_sampler/processor.h"

namespace platform::processors::probabilistic_sampler {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "probabilistic_sampler",
       .signals = {{component::Signal::Traces, component::Stability::Beta},
                   {component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings&, const Config& cfg,
         component::Signal signal) -> Result<std::shared_ptr<samplerProcessor>> {
        if (Error e = cfg.Validate(); !e.ok()) return e;
        return samplerProcessor::create(cfg, signal == component::Signal::Logs);
      });
}

}  // namespace platform::processors::probabilistic_sampler
