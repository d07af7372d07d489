#include "components/processor/asimstandardizationprocessor/factory.h"

#include "components/processor/asimstandardizationprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::asimstandardizationprocessor {

const Error errInvalidConfigType =
    platform::errors::make("config is not of type asimstandardizationprocessor.Config");

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  // The tables are read here, at program start, before any request needs them.
  (void)builtinTables();
  return component::makeProcessorFactory<Config>(
      {.type = "asim_standardization",
       .signals = {{component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseWith(errInvalidConfigType)},
      [](const component::ProcessorSettings& set, const Config& cfg) {
        return newASIMStandardizationProcessor(set.telemetry.logger, cfg, set.clock);
      });
}

}  // namespace morvex::components::asimstandardizationprocessor
