#include "platform/processors/gen_ai_normalizer/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/gen_ai_normalizer/processor.h"

namespace platform::processors::gen_ai_normalizer {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "gen_ai_normalizer",
       .signals = {{component::Signal::Traces, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings&, const Config& cfg) {
        return normalizerProcessor::create(cfg);
      });
}

}  // namespace platform::processors::gen_ai_normalizer
