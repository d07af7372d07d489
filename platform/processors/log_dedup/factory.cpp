#include "platform/processors/log_dedup/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/ottl/functions.h"
#include "platform/processors/log_dedup/processor.h"

namespace platform::processors::log_dedup {

namespace {

// Go's time.LoadLocation: "" and "UTC" are UTC, "Local" the process's zone, anything else a name
// of the tz database.
Result<absl::TimeZone> loadLocation(const std::string& name) {
  if (name.empty() || name == "UTC") return absl::UTCTimeZone();
  if (name == "Local") return absl::LocalTimeZone();
  absl::TimeZone tz;
  if (!absl::LoadTimeZone(name, &tz)) return errors::make("unknown time zone " + name);
  return tz;
}

}  // namespace

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Takes the eligible log records of the batch (those one of `conditions` holds for, or all) out and
counts identical ones over `interval`; every interval its timer emits one record per distinct
record, with the count and the first and last observed and event timestamps. Records that are
not eligible are handed on at once, so within one request the caller sees those; aggregated
records reach the caller only when the timer fires during the step. Main settings: `interval`,
`conditions`, `include_fields` and `exclude_fields`.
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
         std::shared_ptr<component::LogsConsumer> next)
          -> Result<std::shared_ptr<logDedupProcessor>> {
        auto zone = loadLocation(cfg.timezone);
        if (!zone.ok()) {
          return errors::wrap("error creating processor",
                              errors::wrap("invalid timezone", zone.error()));
        }
        // The emission timer needs a positive interval.
        if (cfg.interval <= absl::ZeroDuration()) {
          return errors::make("interval must be greater than 0");
        }
        if (Error e = cfg.Validate(); !e.ok()) return e;
        std::optional<ottl::ConditionSequence> conditions;
        if (!cfg.conditions.empty()) {
          auto parser = ottl::Parser::make(ottl::ContextKind::Log,
                                           ottl::standardConverters(ottl::ContextKind::Log));
          if (!parser.ok()) return errors::wrap("invalid condition", parser.error());
          auto parsed = parser->parseConditions(cfg.conditions);
          if (!parsed.ok()) return errors::wrap("invalid condition", parsed.error());
          conditions.emplace(std::move(*parsed), ottl::ErrorMode::Propagate,
                             ottl::ConditionLogic::Or);
        }
        auto p = std::make_shared<logDedupProcessor>(cfg, *zone, std::move(conditions), set.clock);
        p->forwardTo(std::move(next));
        return p;
      });
}

}  // namespace platform::processors::log_dedup
