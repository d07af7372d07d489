#include "components/processor/threatenrichmentprocessor/factory.h"

#include "components/processor/threatenrichmentprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::threatenrichmentprocessor {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Tests each log record's lookup fields against the indicators of its rules, rule by rule (every
rule's indicator file is loaded into an approximate-membership filter when the processor starts);
the first hit writes `threat.matched` (true) and `threat.rule` (the rule's name) into the
record's attributes. Records without a hit pass unchanged, and nothing is dropped. Main settings:
`rules` and the `filter` block.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [
        {
          "body": {"stringValue": "GET /login"},
          "attributes": [{"key": "client.address", "value": {"stringValue": "203.0.113.7"}}]
        },
        {
          "body": {"stringValue": "GET /"},
          "attributes": [{"key": "client.address", "value": {"stringValue": "198.51.100.1"}}]
        }
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "threat_enrichment",
  "params": {"filter": {"kind": "bloom",
                        "max_estimated_count": 100000,
                        "false_positive_rate": 0.001},
             "rules": [{"name": "bad-ips",
                        "indicator_file": "docs/examples/bad-ips.txt",
                        "lookup_fields": ["client.address"]}]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "threat_enrichment",
       .signals = {{component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseNotOfType("threatenrichmentprocessor"),
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg) {
        return std::make_shared<threatEnrichmentProcessor>(
            set.telemetry.logger, std::make_shared<const Config>(cfg), set.id);
      });
}

}  // namespace morvex::components::threatenrichmentprocessor
