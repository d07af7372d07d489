#include "platform/processors/attributes/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/attributes/processor.h"

namespace platform::processors::attributes {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "attributes",
       .signals = {{component::Signal::Traces, component::Stability::Beta},
                   {component::Signal::Metrics, component::Stability::Beta},
                   {component::Signal::Logs, component::Stability::Beta}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings& set, const Config& cfg, component::Signal signal) {
        return attributesProcessor::create(set.id, cfg, shared::matchTarget(signal));
      });
}

}  // namespace platform::processors::attributes
