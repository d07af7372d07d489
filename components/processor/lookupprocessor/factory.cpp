#include "components/processor/lookupprocessor/factory.h"

#include "components/processor/lookupprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::lookupprocessor {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
In every map its `context` selects (the log body, the record attributes or the resource
attributes), reads the key attribute `field`, asks the one configured source for the key's
fields and writes them into the same map as string attributes. Sources: a CSV or JSON file or a
PuppetDB inventory (resident, loaded when the processor starts and again every
`reload_interval`), Redis or an HTTP API (asked per key, behind the result cache). Main
settings: `context`, `field` and one of `csv`, `json`, `redis`, `api`, `puppetdb`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [{
        "body": {"stringValue": "checkout"},
        "attributes": [{"key": "user.id", "value": {"stringValue": "u-1"}}]
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "lookup",
  "params": {"context": "attributes", "field": "user.id", "csv": "docs/examples/users.csv"}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "lookup",
       .signals = {{component::Signal::Traces, component::Stability::Alpha},
                   {component::Signal::Logs, component::Stability::Alpha},
                   {component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseWith(errInvalidConfigType),
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg, component::Signal signal) {
        return std::make_shared<lookupProcessor>(set, cfg, signal);
      });
}

}  // namespace morvex::components::lookupprocessor
