#include "components/processor/removeemptyvaluesprocessor/factory.h"

#include "components/processor/removeemptyvaluesprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::removeemptyvaluesprocessor {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Removes null values, strings that count as empty and, when asked, maps and lists left empty after
cleaning, from the resource attributes, record attributes and log bodies of the batch,
recursively; excluded keys and fields are spared. Main settings: `remove_nulls`,
`empty_string_values`, `remove_empty_maps`, `remove_empty_lists` and `exclude_keys`.

```json
[{"type": "removeemptyvalues",
  "params": {"empty_string_values": ["", "-", "n/a"],
             "remove_empty_maps": true,
             "exclude_keys": ["resource"]}}]
```
)md";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "removeemptyvalues",
       .signals = component::everySignal(component::Stability::Alpha),
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseNotOfType("removeemptyvaluesprocessor"),
       .doc = kDoc},
      [](const component::ProcessorSettings& set, const Config& cfg) {
        return std::make_shared<emptyValueProcessor>(set.telemetry.logger, cfg);
      });
}

}  // namespace morvex::components::removeemptyvaluesprocessor
