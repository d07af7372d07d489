#include "platform/processors/transform/factory.h"

#include <string>
#include <vector>

#include "platform/component/processor_kit.h"
#include "platform/processors/shared/every_signal.h"
#include "platform/processors/shared/ottl_groups.h"
#include "platform/processors/transform/processor.h"

namespace platform::processors::transform {
namespace {

const std::vector<pdata::DynamicValue>& statementsOf(const Config& cfg, component::Signal signal) {
  switch (signal) {
    case component::Signal::Traces:
      return cfg.trace_statements;
    case component::Signal::Metrics:
      return cfg.metric_statements;
    default:
      return cfg.log_statements;
  }
}

}  // namespace

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Runs its groups of OTTL statements, one group after the other, on every item of each group's
context in the batch (resources, scopes, spans, span events, metrics, data points, log records),
for items where one of the group's conditions holds (or all, without conditions). Statements are
given per signal as plain texts, whose contexts are inferred, or as groups with a context,
conditions and an error mode of their own. Main settings: `log_statements`,
`metric_statements`, `trace_statements` and `error_mode`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [{
        "body": {"stringValue": "login"},
        "attributes": [
          {"key": "user", "value": {"stringValue": "alice"}},
          {"key": "password", "value": {"stringValue": "hunter2"}}
        ]
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "transform",
  "params": {"log_statements": [{"context": "log",
                                 "statements": ["set(attributes[\"env\"], \"prod\")",
                                                "delete_key(attributes, \"password\")"]}]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "transform",
       .signals = component::everySignal(component::Stability::Beta),
       .capabilities = {.MutatesData = true},
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg,
         component::Signal signal) -> Result<std::shared_ptr<transformProcessor>> {
        // An unknown error mode is refused with the settings, alone.
        if (auto mode = shared::errorModeOf(cfg.error_mode, ottl::ErrorMode::Ignore); !mode.ok()) {
          return mode.error();
        }
        // The published check parses the statements of every signal; flatten_data's error
        // comes last.
        std::vector<std::string> extra;
        if (cfg.flatten_data) {
          extra.push_back(
              "flatten_data requires the \"transform.flatten.logs\" feature gate to be enabled");
        }
        return shared::createCheckingEverySignal(
            signal, [&](component::Signal s) { return transformProcessor::create(set, cfg, s); },
            [&](component::Signal s) { return !statementsOf(cfg, s).empty(); }, extra);
      });
}

}  // namespace platform::processors::transform
