#include "platform/processors/attributes/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/attributes/processor.h"

namespace platform::processors::attributes {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Applies its actions, in order, to the attributes of every span, log record and metric data point
of the batch that its `include` and `exclude` sections select: insert, update or upsert a value
(given, or taken from another attribute), delete, hash, extract named groups of a pattern into
attributes, or convert a value's type. Main settings: `actions`, `include` and `exclude`.

```json
[{"type": "attributes",
  "params": {"actions": [{"key": "env", "value": "prod", "action": "upsert"},
                         {"key": "user.email", "action": "hash"}]}}]
```
)md";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "attributes",
       .signals = component::everySignal(component::Stability::Beta),
       .capabilities = {.MutatesData = true},
       .doc = kDoc},
      [](const component::ProcessorSettings& set, const Config& cfg, component::Signal signal) {
        return attributesProcessor::create(set.id, cfg, shared::matchTarget(signal));
      });
}

}  // namespace platform::processors::attributes
