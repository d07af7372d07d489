#include "components/processor/lookupprocessor/factory.h"

#include "components/processor/lookupprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::lookupprocessor {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "lookup",
       .signals = {{component::Signal::Traces, component::Stability::Alpha},
                   {component::Signal::Logs, component::Stability::Alpha},
                   {component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseWith(errInvalidConfigType)},
      [](const component::ProcessorSettings& set, const Config& cfg, component::Signal signal) {
        return std::make_shared<lookupProcessor>(set, cfg, signal);
      });
}

}  // namespace morvex::components::lookupprocessor
