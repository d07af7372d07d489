#include "platform/processors/filter/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/filter/processor.h"
#include "platform/processors/shared/every_signal.h"
#include "platform/processors/shared/ottl_groups.h"

namespace platform::processors::filter {
namespace {

// The OTTL conditions of one signal, with the error mode they are parsed under; nothing else.
Config conditionsOf(const Config& cfg, component::Signal signal) {
  Config only;
  only.error_mode = cfg.error_mode;
  switch (signal) {
    case component::Signal::Traces:
      only.traces = cfg.traces;
      only.trace_conditions = cfg.trace_conditions;
      break;
    case component::Signal::Metrics:
      only.metrics.resource = cfg.metrics.resource;
      only.metrics.metric = cfg.metrics.metric;
      only.metrics.datapoint = cfg.metrics.datapoint;
      only.metric_conditions = cfg.metric_conditions;
      break;
    default:
      only.logs.resource = cfg.logs.resource;
      only.logs.log_record = cfg.logs.log_record;
      only.log_conditions = cfg.log_conditions;
      break;
  }
  return only;
}

bool hasConditions(const Config& cfg, component::Signal signal) {
  switch (signal) {
    case component::Signal::Traces:
      return !cfg.traces.resource.empty() || !cfg.traces.span.empty() ||
             !cfg.traces.spanevent.empty() || !cfg.trace_conditions.empty();
    case component::Signal::Metrics:
      return !cfg.metrics.resource.empty() || !cfg.metrics.metric.empty() ||
             !cfg.metrics.datapoint.empty() || !cfg.metric_conditions.empty();
    default:
      return !cfg.logs.resource.empty() || !cfg.logs.log_record.empty() ||
             !cfg.log_conditions.empty();
  }
}

}  // namespace

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Drops the resources, scopes, spans, span events, metrics, data points and log records of the
batch for which any of its conditions holds, and the scopes and resources left empty. Conditions
are OTTL, per signal (`log_conditions`, `metric_conditions`, `trace_conditions`, or per context
under `logs`, `metrics` and `traces`); the older include/exclude match blocks are accepted too.
Main settings: the conditions and `error_mode`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [
        {"severityNumber": 5, "severityText": "DEBUG", "body": {"stringValue": "cache miss"}},
        {
          "severityNumber": 13,
          "severityText": "WARN",
          "body": {"stringValue": "disk almost full"}
        }
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "filter",
  "params": {"error_mode": "ignore",
             "log_conditions": ["log.severity_number < SEVERITY_NUMBER_WARN"],
             "trace_conditions": ["span.attributes[\"http.route\"] == \"/health\""]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "filter",
       .signals = component::everySignal(component::Stability::Alpha),
       .capabilities = {.MutatesData = true},
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg,
         component::Signal signal) -> Result<std::shared_ptr<filterProcessor>> {
        // An unknown error mode is refused with the settings, alone and before the checks.
        if (auto mode = shared::errorModeOf(cfg.error_mode, ottl::ErrorMode::Ignore); !mode.ok()) {
          return mode.error();
        }
        if (Error e = cfg.Validate(); !e.ok()) return e;
        // The published check parses the conditions of every signal, the others' OTTL
        // conditions alone.
        return shared::createCheckingEverySignal(
            signal,
            [&](component::Signal s) {
              if (s == signal) return filterProcessor::create(set, cfg, s);
              return filterProcessor::create(set, conditionsOf(cfg, s), s);
            },
            [&](component::Signal s) { return hasConditions(cfg, s); });
      });
}

}  // namespace platform::processors::filter
