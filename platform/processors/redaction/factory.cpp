#include "platform/processors/redaction/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/redaction/processor.h"

namespace platform::processors::redaction {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
In every attribute map of the batch (resources, spans, span events and links, log records, data
points), leaves ignored keys alone, removes keys that are not allowed, keeps values that match
`allowed_values`, masks the whole value of keys matching `blocked_key_patterns` and every part
of a value matching `blocked_values`, then clusters URLs and obfuscates database queries in the
configured attributes. A map body of a log record is checked the same way at every depth. A
masked part becomes `masking_string` or its hash. Main settings: `allow_all_keys`,
`allowed_keys`, `blocked_values`, `blocked_key_patterns` and `summary`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [{
        "body": {"stringValue": "payment"},
        "attributes": [
          {"key": "card", "value": {"stringValue": "4111111111111111"}},
          {"key": "user", "value": {"stringValue": "alice"}}
        ]
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "redaction",
  "params": {"allow_all_keys": true,
             "blocked_values": ["4[0-9]{12}(?:[0-9]{3})?"],
             "summary": "info"}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "redaction",
       .signals = {{component::Signal::Traces, component::Stability::Beta},
                   {component::Signal::Logs, component::Stability::Alpha},
                   {component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .validates = true,
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<redactionProcessor>> {
        return redactionProcessor::create(cfg);
      });
}

}  // namespace platform::processors::redaction
