#include "components/processor/threatenrichmentprocessor/factory.h"

#include "components/processor/threatenrichmentprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::threatenrichmentprocessor {

const Error errInvalidConfigType =
    platform::errors::make("config is not of type threatenrichmentprocessor.Config");

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "threat_enrichment",
       .signals = {{component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseWith(errInvalidConfigType)},
      [](const component::ProcessorSettings& set, const Config& cfg) {
        return std::make_shared<threatEnrichmentProcessor>(
            set.telemetry.logger, std::make_shared<const Config>(cfg), set.id);
      });
}

}  // namespace morvex::components::threatenrichmentprocessor
