#include "components/processor/asimstandardizationprocessor/factory.h"

#include "components/processor/asimstandardizationprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::asimstandardizationprocessor {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Rebuilds every log record of the batch as a row of one ASIM table, by the first event mapping
whose filter takes it: the mapped columns converted to their types, the table's `EventSchema`,
the incoming body under `AdditionalFields` and a `TimeGenerated` when none was mapped. The row
becomes the record's body, with the attribute `sentinel_stream_name`. Records that no mapping
takes, that lack a required column (with `runtime_validation`) or whose row cannot be stored are
removed, and so are the scopes and resources left empty. Main settings: `event_mappings` and
`runtime_validation`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [{
        "timeUnixNano": "1767225600000000000",
        "body": {"stringValue": "query example.com"},
        "attributes": [
          {"key": "count", "value": {"intValue": "3"}},
          {"key": "query", "value": {"stringValue": "example.com"}}
        ]
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "asim_standardization",
  "params": {"event_mappings": [{
    "target_table": "ASimDnsActivityLogs",
    "field_mappings": [{"from": "attributes.count", "to": "EventCount"},
                       {"from": "attributes.query", "to": "DnsQuery"},
                       {"from": "timestamp", "to": "EventStartTime"},
                       {"from": "timestamp", "to": "EventEndTime"},
                       {"to": "EventType", "default": "Query"},
                       {"to": "EventResult", "default": "Success"},
                       {"to": "EventProduct", "default": "resolver"},
                       {"to": "EventVendor", "default": "Example"},
                       {"to": "EventSchemaVersion", "default": "0.1.7"},
                       {"to": "Dvc", "default": "dns-1"}]}]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  // The tables are read here, at program start, before any request needs them.
  (void)builtinTables();
  return component::makeProcessorFactory<Config>(
      {.type = "asim_standardization",
       .signals = {{component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseNotOfType("asimstandardizationprocessor"),
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg) {
        return newASIMStandardizationProcessor(set.telemetry.logger, cfg, set.clock);
      });
}

}  // namespace morvex::components::asimstandardizationprocessor
