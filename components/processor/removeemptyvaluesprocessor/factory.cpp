#include "components/processor/removeemptyvaluesprocessor/factory.h"

#include "components/processor/removeemptyvaluesprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::removeemptyvaluesprocessor {

const Error errInvalidConfigType =
    platform::errors::make("config is not of type removeemptyvaluesprocessor.Config");

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "removeemptyvalues",
       .signals = {{component::Signal::Logs, component::Stability::Alpha},
                   {component::Signal::Metrics, component::Stability::Alpha},
                   {component::Signal::Traces, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseWith(errInvalidConfigType)},
      [](const component::ProcessorSettings& set, const Config& cfg) {
        return std::make_shared<emptyValueProcessor>(set.telemetry.logger, cfg);
      });
}

}  // namespace morvex::components::removeemptyvaluesprocessor
