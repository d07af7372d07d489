#include "components/processor/datapointcountprocessor/factory.h"

#include "components/processor/datapointcountprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::datapointcountprocessor {

namespace component = platform::component;

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "datapointcount",
       .signals = {{component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = false},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings& set, const Config& cfg,
         std::shared_ptr<component::MetricsConsumer> next) {
        return metricCountProcessor::create(set, cfg, routereceiver::routes(), std::move(next));
      });
}

}  // namespace morvex::components::datapointcountprocessor
