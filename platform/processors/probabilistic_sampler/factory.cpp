#include "platform/processors/probabilistic_sampler/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/probabilistic_sampler/processor.h"

namespace platform::processors::probabilistic_sampler {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Keeps each span or log record of the batch with the configured probability, deciding from the
item's randomness (the trace id, the tracestate's `rv`, or a record attribute) so that every
collector decides alike; a kept span's tracestate records the threshold applied. Spans with
`sampling.priority` 0 are dropped and with another value kept. Emptied scopes and resources are
removed. Main settings: `sampling_percentage`, `mode` and `hash_seed`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceSpans": [{
    "scopeSpans": [{
      "spans": [
        {
          "traceId": "0102030405060708090a0b0c0d0e0f10",
          "spanId": "0102030405060708",
          "name": "a"
        },
        {
          "traceId": "f1f2f3f4f5f6f7f8f9fafbfcfdfeff00",
          "spanId": "f1f2f3f4f5f6f7f8",
          "name": "b"
        }
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "probabilistic_sampler", "params": {"sampling_percentage": 25}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "probabilistic_sampler",
       .signals = {{component::Signal::Traces, component::Stability::Beta},
                   {component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .validates = true,
       .doc = kDoc,
       .example = {.signal = component::Signal::Traces,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&, const Config& cfg,
         component::Signal signal) -> Result<std::shared_ptr<samplerProcessor>> {
        return samplerProcessor::create(cfg, signal == component::Signal::Logs);
      });
}

}  // namespace platform::processors::probabilistic_sampler
