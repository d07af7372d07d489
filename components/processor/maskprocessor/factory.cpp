#include "components/processor/maskprocessor/factory.h"

#include "components/processor/maskprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::maskprocessor {

const Error errInvalidConfigType =
    platform::errors::make("config is not of type maskprocessor.Config");

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "mask",
       .signals = {{component::Signal::Logs, component::Stability::Alpha},
                   {component::Signal::Metrics, component::Stability::Alpha},
                   {component::Signal::Traces, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseWith(errInvalidConfigType)},
      [](const component::ProcessorSettings& set, const Config& cfg) {
        return std::make_shared<maskProcessor>(set.telemetry.logger, cfg);
      });
}

}  // namespace morvex::components::maskprocessor
