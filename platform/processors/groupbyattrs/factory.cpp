#include "platform/processors/groupbyattrs/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/groupbyattrs/processor.h"

namespace platform::processors::groupbyattrs {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "groupbyattrs",
       .signals = {{component::Signal::Traces, component::Stability::Beta},
                   {component::Signal::Metrics, component::Stability::Beta},
                   {component::Signal::Logs, component::Stability::Beta}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings&, const Config& cfg) {
        return std::make_shared<groupByAttrsProcessor>(cfg.keys);
      });
}

}  // namespace platform::processors::groupbyattrs
