#include "components/processor/samplingprocessor/factory.h"

#include <type_traits>

#include "components/processor/samplingprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::samplingprocessor {

namespace component = platform::component;

namespace {

// The processor for the signal of `Consumer`, with the condition compiled in that signal's context
// (also when it is "true" or "false"). Error: "invalid condition: %w".
template <class Consumer>
Result<std::shared_ptr<samplingProcessor>> createProcessor(const component::ProcessorSettings& set,
                                                           const Config& cfg) {
  std::optional<expr::OTTLCondition<expr::OTTLSpanContext>> span;
  std::optional<expr::OTTLCondition<expr::OTTLLogRecordContext>> log;
  std::optional<expr::OTTLCondition<expr::OTTLMetricContext>> metric;
  Error err;
  auto take = [&err](auto compiled, auto& slot) {
    if (compiled.ok()) {
      slot = std::move(*compiled);
    } else {
      err = platform::errors::wrap("invalid condition", compiled.error());
    }
  };
  if constexpr (std::is_same_v<Consumer, component::TracesConsumer>) {
    take(expr::NewOTTLSpanCondition(cfg.Condition, set.telemetry), span);
  } else if constexpr (std::is_same_v<Consumer, component::LogsConsumer>) {
    take(expr::NewOTTLLogRecordCondition(cfg.Condition, set.telemetry), log);
  } else {
    take(expr::NewOTTLMetricCondition(cfg.Condition, set.telemetry), metric);
  }
  if (!err.ok()) return err;
  return std::make_shared<samplingProcessor>(cfg, platform::random::Float64, std::move(span),
                                             std::move(log), std::move(metric));
}

}  // namespace

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Drops a random share of the spans, log records or metrics of the batch that satisfy an OTTL
condition, each selected item on its own draw; a metric goes or stays with all its data points.
What remains keeps its order, and scopes and resources left empty are removed. The condition is
compiled in the context of the request's signal: a condition on a field of one signal's items
(such as the log record's `severity_number`) is refused in requests of the others. Main settings:
`drop_ratio` and `condition`.
The example drops every record its condition selects (`drop_ratio` 1), so that its answer is the
same on every run.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [
        {"severityNumber": 5, "body": {"stringValue": "cache miss"}},
        {"severityNumber": 13, "body": {"stringValue": "disk almost full"}}
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "sampling", "params": {"drop_ratio": 1, "condition": "severity_number < 9"}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "sampling",
       .signals = component::everySignal(component::Stability::Alpha),
       .capabilities = {.MutatesData = true},
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      // The next consumer's type says which signal the processor is made for.
      []<class Consumer>(const component::ProcessorSettings& set, const Config& cfg,
                         std::shared_ptr<Consumer>) {
        return createProcessor<Consumer>(set, cfg);
      });
}

}  // namespace morvex::components::samplingprocessor
