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
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "resource": {"attributes": [{"key": "region", "value": {"stringValue": "-"}}]},
    "scopeLogs": [{
      "logRecords": [{
        "body": {"stringValue": "x"},
        "attributes": [
          {"key": "user", "value": {"stringValue": "alice"}},
          {"key": "team", "value": {"stringValue": "n/a"}},
          {
            "key": "tags",
            "value": {"kvlistValue": {"values": [{"key": "a", "value": {"stringValue": ""}}]}}
          }
        ]
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "removeemptyvalues",
  "params": {"empty_string_values": ["", "-", "n/a"],
             "remove_empty_maps": true,
             "exclude_keys": ["resource"]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "removeemptyvalues",
       .signals = component::everySignal(component::Stability::Alpha),
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseNotOfType("removeemptyvaluesprocessor"),
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg) {
        return std::make_shared<emptyValueProcessor>(set.telemetry.logger, cfg);
      });
}

}  // namespace morvex::components::removeemptyvaluesprocessor
