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
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "resource": {"attributes": [{"key": "service.name", "value": {"stringValue": "shop"}}]},
    "scopeLogs": [{
      "logRecords": [
        {
          "body": {"stringValue": "a"},
          "attributes": [{"key": "host.name", "value": {"stringValue": "web-1"}}]
        },
        {
          "body": {"stringValue": "b"},
          "attributes": [{"key": "host.name", "value": {"stringValue": "web-2"}}]
        },
        {
          "body": {"stringValue": "c"},
          "attributes": [{"key": "host.name", "value": {"stringValue": "web-1"}}]
        }
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "groupbyattrs", "params": {"keys": ["host.name"]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "groupbyattrs",
       .signals = component::everySignal(component::Stability::Beta),
       .capabilities = {.MutatesData = true},
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&, const Config& cfg) {
        return std::make_shared<groupByAttrsProcessor>(cfg.keys);
      });
}

}  // namespace platform::processors::groupbyattrs
