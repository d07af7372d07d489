#include "components/processor/ocsfstandardizationprocessor/factory.h"

#include "components/processor/ocsfstandardizationprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::ocsfstandardizationprocessor {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Rebuilds every log record of the batch as an OCSF event, by the first event mapping whose filter
takes it: a fixed head, then each field mapping's value coerced to the attribute's type and
written at its dotted path. The event is optionally validated against the release and becomes the
record's body, with the attribute `ocsf.class_uid`. Records that no mapping takes, that fail
validation or whose event cannot be stored are removed, and so are the scopes and resources left
empty. The configuration check requires every field the class and its profiles need to be mapped.
Main settings: `ocsf_version`, `event_mappings` and `runtime_validation`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [
        {
          "timeUnixNano": "1767225601000000000",
          "body": {"stringValue": "alice logged in"},
          "attributes": [{"key": "event", "value": {"stringValue": "login"}}]
        },
        {
          "timeUnixNano": "1767225602000000000",
          "body": {"stringValue": "cache warmed"},
          "attributes": [{"key": "event", "value": {"stringValue": "cache"}}]
        }
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "ocsf_standardization",
  "params": {"ocsf_version": "1.3.0",
             "runtime_validation": false,
             "event_mappings": [{"filter": "attributes.event == \"login\"",
                                 "class_id": 3002,
                                 "field_mappings": [{"to": "activity_id", "default": 1}]}]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  // The built-in set lives for the whole program.
  return newFactoryWithReleases(std::shared_ptr<const ocsf::Releases>(
      &ocsf::builtinReleases(), [](const ocsf::Releases*) {}));
}

std::shared_ptr<const component::ProcessorFactory> newFactoryWithReleases(
    std::shared_ptr<const ocsf::Releases> releases) {
  return component::makeProcessorFactory<Config>(
      {.type = "ocsf_standardization",
       .signals = {{component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseNotOfType("ocsfstandardizationprocessor"),
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [releases](const component::ProcessorSettings& set, const Config& cfg) {
        return newOCSFStandardizationProcessor(set.telemetry.logger, cfg, releases);
      });
}

}  // namespace morvex::components::ocsfstandardizationprocessor
