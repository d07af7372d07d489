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

```json
[{"type": "gen_ai_normalizer",
  "params": {"sources": [{"name": "openinference", "remove_originals": true},
                         {"name": "openllmetry"}]}}]
```
)md";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "gen_ai_normalizer",
       .signals = {{component::Signal::Traces, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .doc = kDoc},
      [](const component::ProcessorSettings&, const Config& cfg) {
        return normalizerProcessor::create(cfg);
      });
}

}  // namespace platform::processors::gen_ai_normalizer
