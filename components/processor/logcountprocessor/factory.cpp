#include "components/processor/logcountprocessor/factory.h"

#include "components/processor/logcountprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::logcountprocessor {

namespace component = platform::component;

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "logcount",
       .signals = {{component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = false},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings& set, const Config& cfg,
         std::shared_ptr<component::LogsConsumer> next) {
        return logCountProcessor::create(set, cfg, routereceiver::routes(), std::move(next));
      });
}

}  // namespace morvex::components::logcountprocessor
