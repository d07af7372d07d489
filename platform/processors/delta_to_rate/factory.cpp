#include "platform/processors/delta_to_rate/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/delta_to_rate/processor.h"

namespace platform::processors::delta_to_rate {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "delta_to_rate",
       .signals = {{component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("configuration parsing error: "),
       .alias = "deltatorate"},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<deltaToRateProcessor>> {
        if (Error e = cfg.Validate(); !e.ok()) return e;
        return std::make_shared<deltaToRateProcessor>(cfg);
      });
}

}  // namespace platform::processors::delta_to_rate
