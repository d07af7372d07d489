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
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [{
        "body": {"stringValue": "login"},
        "attributes": [{"key": "user.email", "value": {"stringValue": "bob@example.com"}}]
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "attributes",
  "params": {"actions": [{"key": "env", "value": "prod", "action": "upsert"},
                         {"key": "user.email", "action": "hash"}]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "attributes",
       .signals = component::everySignal(component::Stability::Beta),
       .capabilities = {.MutatesData = true},
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg, component::Signal signal) {
        return attributesProcessor::create(set.id, cfg, shared::matchTarget(signal));
      });
}

}  // namespace platform::processors::attributes
