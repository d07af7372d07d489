#include "platform/processors/groupbyattrs/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/groupbyattrs/processor.h"

namespace platform::processors::groupbyattrs {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Moves every span, log record and data point of the batch that carries any of the `keys` under a
resource made of its original resource's attributes plus the record's values of those keys (the
record's value wins), and the keys leave the record. Resources with equal attributes merge, as do
scopes with equal name, version and attributes within them and metrics with equal name and type
within a scope; groups keep the order in which they first appear. Main setting: `keys`.

```json
[{"type": "groupbyattrs", "params": {"keys": ["host.name"]}}]
```
)md";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "groupbyattrs",
       .signals = component::everySignal(component::Stability::Beta),
       .capabilities = {.MutatesData = true},
       .doc = kDoc},
      [](const component::ProcessorSettings&, const Config& cfg) {
        return std::make_shared<groupByAttrsProcessor>(cfg.keys);
      });
}

}  // namespace platform::processors::groupbyattrs
