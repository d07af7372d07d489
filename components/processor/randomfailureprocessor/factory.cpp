#include "components/processor/randomfailureprocessor/factory.h"

#include "components/processor/randomfailureprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::randomfailureprocessor {

namespace component = platform::component;

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "randomfailure",
       .signals = {{component::Signal::Metrics, component::Stability::Development},
                   {component::Signal::Logs, component::Stability::Development},
                   {component::Signal::Traces, component::Stability::Development}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings&, const Config& cfg) {
        return std::make_shared<randomFailureProcessor>(cfg, platform::random::Float64);
      });
}

}  // namespace morvex::components::randomfailureprocessor
