#include "platform/processors/metric_start_time/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/metric_start_time/processor.h"

namespace platform::processors::metric_start_time {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Gives the cumulative points of the batch without a start time one (sums, histograms,
exponential histograms, summaries; gauges, delta metrics and points that have a start pass).
Each request starts with no stream state. `true_reset_point`: a stream's first point starts at
its own time and later points keep that start; `subtract_initial_point`: a stream's first point
is dropped and later points carry the difference to it; `start_time_metric`: every point of a
resource starts at the value of its start-time metric; `start_time_attribute`: the points of a
resource that names a pod start at the pod's start time, read from the Kubernetes API. Main
setting: `strategy`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceMetrics": [{
    "scopeMetrics": [{
      "metrics": [{
        "name": "http.requests",
        "sum": {
          "aggregationTemporality": 2,
          "isMonotonic": true,
          "dataPoints": [
            {"timeUnixNano": "1767225610000000000", "asInt": "10"},
            {"timeUnixNano": "1767225620000000000", "asInt": "15"},
            {"timeUnixNano": "1767225630000000000", "asInt": "22"}
          ]
        }
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "metric_start_time", "params": {"strategy": "subtract_initial_point"}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return NewFactoryWithOptions({});
}

std::shared_ptr<const component::ProcessorFactory> NewFactoryWithOptions(FactoryOptions opts) {
  // The service's start, the start time of last resort of the start_time_metric strategy.
  const absl::Time serviceStart = absl::Now();
  return component::makeProcessorFactory<Config>(
      {.type = "metric_start_time",
       .signals = {{component::Signal::Metrics, component::Stability::Beta}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("configuration parsing error: "),
       .validates = true,
       .alias = "metricstarttime",
       .doc = kDoc,
       .example = {.signal = component::Signal::Metrics,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [serviceStart, opts = std::move(opts)](const component::ProcessorSettings&, const Config& cfg)
          -> Result<std::shared_ptr<metricStartTimeProcessor>> {
        return metricStartTimeProcessor::create(cfg, serviceStart, opts.kubeAPI);
      });
}

}  // namespace platform::processors::metric_start_time
