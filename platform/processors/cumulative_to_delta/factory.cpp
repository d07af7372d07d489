#include "platform/processors/cumulative_to_delta/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/cumulative_to_delta/processor.h"

namespace platform::processors::cumulative_to_delta {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "cumulative_to_delta",
       .signals = {{component::Signal::Metrics, component::Stability::Beta}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("configuration parsing error: "),
       .alias = "cumulativetodelta"},
      [](const component::ProcessorSettings& set,
         const Config& cfg) -> Result<std::shared_ptr<cumulativeToDeltaProcessor>> {
        if (Error e = cfg.Validate(); !e.ok()) return e;
        return cumulativeToDeltaProcessor::create(cfg, set.clock);
      });
}

}  // namespace platform::processors::cumulative_to_delta
