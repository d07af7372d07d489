#include "platform/processors/unroll/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/unroll/processor.h"

namespace platform::processors::unroll {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "unroll",
       .signals = {{component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings&, const Config& cfg) {
        return std::make_shared<unrollProcessor>(cfg.recursive);
      });
}

}  // namespace platform::processors::unroll
