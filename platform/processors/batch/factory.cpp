#include "platform/processors/batch/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/batch/processor.h"

namespace platform::processors::batch {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "batch",
       .signals = {{component::Signal::Traces, component::Stability::Beta},
                   {component::Signal::Metrics, component::Stability::Beta},
                   {component::Signal::Logs, component::Stability::Beta}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings&, const Config& cfg, component::Signal signal) {
        return std::make_shared<batchProcessor>(cfg, signal);
      });
}

}  // namespace platform::processors::batch
