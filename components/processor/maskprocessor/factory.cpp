#include "components/processor/maskprocessor/factory.h"

#include "components/processor/maskprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::maskprocessor {

const Error errInvalidConfigType =
    platform::errors::make("config is not of type maskprocessor.Config");

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Replaces every match of a rule inside a string value with the rule's mask text
`[masked_<name>]`: resource attributes, record attributes (log records, spans, data points) and
log bodies, descending into maps and string lists, except the excluded paths. Main settings:
`rules` (when empty, the built-in rules `email`, `ssn`, `credit_card`, `phone` and `ipv4` apply)
and `exclude`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [{
        "body": {"stringValue": "mail bob@example.com"},
        "attributes": [{"key": "trace_note", "value": {"stringValue": "sent to bob@example.com"}}]
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "mask",
  "params": {"rules": {"email": "[a-z]+@[a-z.]+"}, "exclude": ["attributes.trace_note"]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "mask",
       .signals = {{component::Signal::Logs, component::Stability::Alpha},
                   {component::Signal::Metrics, component::Stability::Alpha},
                   {component::Signal::Traces, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseWith(errInvalidConfigType),
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg) {
        return std::make_shared<maskProcessor>(set.telemetry.logger, cfg);
      });
}

}  // namespace morvex::components::maskprocessor
