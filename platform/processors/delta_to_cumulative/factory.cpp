#include "platform/processors/delta_to_cumulative/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/delta_to_cumulative/processor.h"

namespace platform::processors::delta_to_cumulative {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "delta_to_cumulative",
       .signals = {{component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("configuration parsing error: "),
       .alias = "deltatocumulative"},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<deltaToCumulativeProcessor>> {
        if (Error e = cfg.Validate(); !e.ok()) return e;
        return std::make_shared<deltaToCumulativeProcessor>(cfg);
      });
}

}  // namespace platform::processors::delta_to_cumulative
