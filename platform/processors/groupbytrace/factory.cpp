#include "platform/processors/groupbytrace/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/groupbytrace/processor.h"

namespace platform::processors::groupbytrace {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "groupbytrace",
       .signals = {{component::Signal::Traces, component::Stability::Beta}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: "),
       .forwardsLater = true},
      [](const component::ProcessorSettings& set, const Config& cfg,
         std::shared_ptr<component::TracesConsumer> next)
          -> Result<std::shared_ptr<groupByTraceProcessor>> {
        if (Error e = cfg.Validate(); !e.ok()) return e;
        auto p = std::make_shared<groupByTraceProcessor>(cfg, set.clock);
        p->forwardTo(std::move(next));
        return p;
      });
}

}  // namespace platform::processors::groupbytrace
