#include "components/processor/resourceattributetransposerprocessor/factory.h"

#include "components/processor/resourceattributetransposerprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::resourceattributetransposerprocessor {

namespace component = platform::component;

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "resourceattributetransposer",
       .signals = {{component::Signal::Metrics, component::Stability::Stable},
                   {component::Signal::Logs, component::Stability::Stable}},
       .capabilities = {.MutatesData = true},
       .wrongConfig =
           component::refuseDescribing("config was not of correct type for the processor: ")},
      [](const component::ProcessorSettings&, const Config& cfg) {
        return std::make_shared<transposerProcessor>(cfg);
      });
}

}  // namespace morvex::components::resourceattributetransposerprocessor
