#include "platform/processors/interval/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/interval/processor.h"

namespace platform::processors::interval {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "interval",
       .signals = {{component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: "),
       .forwardsLater = true},
      [](const component::ProcessorSettings&, const Config& cfg,
         std::shared_ptr<component::MetricsConsumer> next)
          -> Result<std::shared_ptr<intervalProcessor>> {
        // The timer cannot run without a positive interval.
        if (Error e = cfg.Validate(); !e.ok()) return e;
        return std::make_shared<intervalProcessor>(cfg, std::move(next));
      });
}

}  // namespace platform::processors::interval
