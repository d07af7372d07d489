#include "components/processor/metricstatsprocessor/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/strings/regexp_syntax.h"

namespace morvex::components::metricstatsprocessor {

namespace errors = platform::errors;

Result<std::shared_ptr<metricstatsProcessor>> newStatsProcessor(
    const component::ProcessorSettings& set, const Config& cfg,
    std::shared_ptr<component::MetricsConsumer> next) {
  const std::string_view prefix = "failed to create metricstats processor";
  auto include = platform::strings::compileGoRegexp(cfg.Include);
  if (!include.ok()) {
    return errors::wrap(prefix, errors::wrap("failed to compile include regex", include.error()));
  }
  // A flush task cannot tick with it.
  if (cfg.Interval <= absl::ZeroDuration()) return errors::wrap(prefix, errIntervalNotPositive);
  return std::make_shared<metricstatsProcessor>(cfg, set.telemetry.logger, std::move(*include),
                                                set.clock, std::move(next));
}

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Takes the numeric data points of the gauges and cumulative sums whose names `include`
matches out of the batch and keeps the configured statistics per series (resource, metric name,
data-point attributes); the rest of the batch is handed on during the call. Every `interval` its
timer emits one metric per source metric and statistic (`<name>.<statistic>`) and starts a new
period. Within one request the caller gets the first batch handed on: the rest of the batch when
there is one, otherwise the statistics when `interval` is at most one second (the step waits for
the timer then), as in the example (`interval` 100ms, every metric included). Main settings:
`include`, `stats` and `interval`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceMetrics": [{
    "scopeMetrics": [{
      "metrics": [
        {
          "name": "cpu.usage",
          "gauge": {
            "dataPoints": [
              {"timeUnixNano": "1767225610000000000", "asDouble": 0.25},
              {"timeUnixNano": "1767225620000000000", "asDouble": 0.75}
            ]
          }
        },
        {
          "name": "cpu.temperature",
          "gauge": {"dataPoints": [{"timeUnixNano": "1767225610000000000", "asDouble": 61}]}
        }
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "metricstats",
  "params": {"include": "^cpu\\.", "stats": ["min", "max"], "interval": "100ms"}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "metricstats",
       .signals = {{component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing(
           "cannot create metricstats processor with invalid config type: "),
       .forwardsLater = true,
       .doc = kDoc,
       .example = {.signal = component::Signal::Metrics,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg,
         std::shared_ptr<component::MetricsConsumer> next) {
        return newStatsProcessor(set, cfg, std::move(next));
      });
}

}  // namespace morvex::components::metricstatsprocessor
