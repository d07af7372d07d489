#include "components/processor/ocsfstandardizationprocessor/factory.h"

#include "components/processor/ocsfstandardizationprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::ocsfstandardizationprocessor {

const Error errInvalidConfigType =
    platform::errors::make("config is not of type ocsfstandardizationprocessor.Config");

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  // The built-in set lives for the whole program.
  return newFactoryWithReleases(std::shared_ptr<const ocsf::Releases>(
      &ocsf::builtinReleases(), [](const ocsf::Releases*) {}));
}

std::shared_ptr<const component::ProcessorFactory> newFactoryWithReleases(
    std::shared_ptr<const ocsf::Releases> releases) {
  return component::makeProcessorFactory<Config>(
      {.type = "ocsf_standardization",
       .signals = {{component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseWith(errInvalidConfigType)},
      [releases](const component::ProcessorSettings& set, const Config& cfg) {
        return newOCSFStandardizationProcessor(set.telemetry.logger, cfg, releases);
      });
}

}  // namespace morvex::components::ocsfstandardizationprocessor
