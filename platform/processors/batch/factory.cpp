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
       .wrongConfig = component::refuseDescribing("invalid config type: "),
       .forwardsLater = true},
      [](const component::ProcessorSettings&, const Config& cfg,
         component::NextConsumer auto next) -> Result<std::shared_ptr<batchProcessor>> {
        if (Error e = cfg.Validate(); !e.ok()) return e;
        // The batcher of the signal hands its batches on by itself, from the call or its timer.
        auto p = std::make_shared<batchProcessor>(cfg, component::signalOf(next));
        p->forwardTo(std::move(next));
        return p;
      });
}

}  // namespace platform::processors::batch
