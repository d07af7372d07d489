#include "components/processor/logtypedetectionprocessor/factory.h"

#include "components/processor/logtypedetectionprocessor/internal/metadata/telemetry.h"
#include "components/processor/logtypedetectionprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::logtypedetectionprocessor {

namespace {

Result<std::shared_ptr<logTypeDetectionProcessor>> createLogsProcessor(
    const component::ProcessorSettings& set, const Config& cfg) {
  auto telemetry = metadata::NewTelemetryBuilder(set.telemetry);
  if (!telemetry.ok()) return platform::errors::wrap("create telemetry builder", telemetry.error());
  return newLogTypeDetectionProcessor(cfg, set.id, set.telemetry.logger, std::move(*telemetry));
}

}  // namespace

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Labels every log record of the batch with the type of its body: the body's structural
fingerprint keys a bounded cache of earlier results, so the matchers run once per structure, and
the first matcher (by priority) that accepts the body names the type; a body without a
fingerprint is labelled `unknown`. The type goes to `log_type_field`, the fingerprint to
`fingerprint_field`. Nothing is dropped. Main settings: `matchers`, `log_type_field` and
`max_saved_fingerprints`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [
        {"body": {"stringValue": "<34>Oct 11 22:14:15 host su: 'su root' failed"}},
        {"body": {"stringValue": "{\"level\": \"info\", \"msg\": \"started\"}"}},
        {"body": {"stringValue": "short"}}
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "log_type_detection",
  "params": {"matchers": [{"name": "syslog",
                           "priority": 1,
                           "method": "regex",
                           "value": "^<\\d{1,3}>"},
                          {"name": "json", "priority": 2, "method": "starts_with", "value": "{"}]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "log_type_detection",
       .signals = {{component::Signal::Logs, component::Stability::Development}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseNotOfType("logtypedetectionprocessor"),
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      createLogsProcessor);
}

}  // namespace morvex::components::logtypedetectionprocessor
