#include "platform/processors/transform/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/transform/processor.h"

namespace platform::processors::transform {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "transform",
       .signals = {{component::Signal::Traces, component::Stability::Beta},
                   {component::Signal::Metrics, component::Stability::Beta},
                   {component::Signal::Logs, component::Stability::Beta}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings& set, const Config& cfg, component::Signal signal) {
        return transformProcessor::create(set, cfg, signal);
      });
}

}  // namespace platform::processors::transform
