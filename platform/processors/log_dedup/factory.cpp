#include "platform/processors/log_dedup/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/log_dedup/processor.h"

namespace platform::processors::log_dedup {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Takes the eligible log records of the batch (those one of `conditions` holds for, or all) out and
counts identical ones over `interval`; every interval its timer emits one record per distinct
record, with the count and the first and last observed and event timestamps. Records that are
not eligible are handed on at once, so within one request the caller sees those; otherwise the
request's step waits for the timer when `interval` is at most one second, and the caller sees the
aggregated records. Main settings: `interval`, `conditions`, `include_fields` and
`exclude_fields`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [
        {
          "timeUnixNano": "1767225601000000000",
          "body": {"stringValue": "connection refused"},
          "attributes": [{"key": "request_id", "value": {"stringValue": "r-1"}}]
        },
        {
          "timeUnixNano": "1767225602000000000",
          "body": {"stringValue": "connection refused"},
          "attributes": [{"key": "request_id", "value": {"stringValue": "r-2"}}]
        },
        {
          "timeUnixNano": "1767225603000000000",
          "body": {"stringValue": "connection refused"},
          "attributes": [{"key": "request_id", "value": {"stringValue": "r-3"}}]
        }
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "log_dedup",
  "params": {"interval": "100ms", "exclude_fields": ["attributes.request_id"]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "log_dedup",
       .signals = {{component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: "),
       .alias = "logdedup",
       .forwardsLater = true,
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg,
         std::shared_ptr<component::LogsConsumer> next) {
        return logDedupProcessor::create(cfg, set.clock, std::move(next));
      });
}

}  // namespace platform::processors::log_dedup
