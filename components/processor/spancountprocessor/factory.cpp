#include "components/processor/spancountprocessor/factory.h"

#include "components/processor/spancountprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::spancountprocessor {

namespace component = platform::component;

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "spancount",
       .signals = {{component::Signal::Traces, component::Stability::Alpha}},
       .capabilities = {.MutatesData = false},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings& set, const Config& cfg,
         std::shared_ptr<component::TracesConsumer> next) {
        return spanCountProcessor::create(set, cfg, routereceiver::routes(), std::move(next));
      });
}

}  // namespace morvex::components::spancountprocessor
