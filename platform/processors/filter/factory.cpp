#include "platform/processors/filter/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/filter/processor.h"

namespace platform::processors::filter {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "filter",
       .signals = {{component::Signal::Traces, component::Stability::Alpha},
                   {component::Signal::Metrics, component::Stability::Alpha},
                   {component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings& set, const Config& cfg, component::Signal signal) {
        return filterProcessor::create(set, cfg, signal);
      });
}

}  // namespace platform::processors::filter
