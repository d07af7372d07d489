#include "platform/processors/gen_ai_normalizer/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/gen_ai_normalizer/processor.h"

namespace platform::processors::gen_ai_normalizer {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Renames the span attributes written by GenAI instrumentations into the GenAI semantic
conventions, source by source in the configured order: a mapped attribute's value is written
under its target name in the kind the conventions give it (not over an existing target unless
`overwrite`), text values folded through the target's value table, and the source attribute is
removed with `remove_originals`. A scope whose spans got a normalized attribute is marked with
the conventions' schema URL. Span events, links, scopes and resources are left alone otherwise.
Main setting: `sources`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceSpans": [{
    "scopeSpans": [{
      "spans": [{
        "traceId": "0102030405060708090a0b0c0d0e0f10",
        "spanId": "0102030405060708",
        "name": "chat",
        "attributes": [
          {"key": "llm.model_name", "value": {"stringValue": "gpt-4o"}},
          {"key": "llm.token_count.prompt", "value": {"intValue": "12"}}
        ]
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "gen_ai_normalizer",
  "params": {"sources": [{"name": "openinference", "remove_originals": true},
                         {"name": "openllmetry"}]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "gen_ai_normalizer",
       .signals = {{component::Signal::Traces, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .doc = kDoc,
       .example = {.signal = component::Signal::Traces,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&, const Config& cfg) {
        return normalizerProcessor::create(cfg);
      });
}

}  // namespace platform::processors::gen_ai_normalizer
