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
      [](const component::ProcessorSettings&, const Config& cfg,
         std::shared_ptr<component::TracesConsumer> next)
          -> Result<std::shared_ptr<groupByTraceProcessor>> {
        if (cfg.discard_orphans) {
          return errors::make("option 'discard orphans' not supported in this release");
        }
        if (cfg.store_on_disk) {
          return errors::make("option 'disk storage' not supported in this release");
        }
        auto p = std::make_shared<groupByTraceProcessor>(cfg);
        p->forwardTo(std::move(next));
        return p;
      });
}

}  // namespace platform::processors::groupbytrace
