#include "platform/processors/delta_to_cumulative/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/delta_to_cumulative/processor.h"

namespace platform::processors::delta_to_cumulative {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Adds up the delta points of each stream into cumulative ones: delta sums, histograms and
exponential histograms (and summaries' count and sum with `accumulate_summaries`); gauges and
cumulative metrics pass. Each request starts with no stream state, so only the points of the one
batch are added up: a stream's first point passes as it is and starts the total, later points
are sent as the total since the stream's start. When a stream's first point has a start time, a
point of value zero whose start and time are one nanosecond before that start follows the
metric's points, marking where the stream begins. Points of new streams beyond `max_streams` are
dropped. Main settings: `max_streams` and `accumulate_summaries`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceMetrics": [{
    "scopeMetrics": [{
      "metrics": [{
        "name": "http.requests",
        "sum": {
          "aggregationTemporality": 1,
          "isMonotonic": true,
          "dataPoints": [
            {
              "startTimeUnixNano": "1767225600000000000",
              "timeUnixNano": "1767225610000000000",
              "asInt": "3"
            },
            {
              "startTimeUnixNano": "1767225610000000000",
              "timeUnixNano": "1767225620000000000",
              "asInt": "4"
            }
          ]
        }
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "delta_to_cumulative", "params": {"max_streams": 10000}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "delta_to_cumulative",
       .signals = {{component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("configuration parsing error: "),
       .validates = true,
       .alias = "deltatocumulative",
       .doc = kDoc,
       .example = {.signal = component::Signal::Metrics,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<deltaToCumulativeProcessor>> {
        return std::make_shared<deltaToCumulativeProcessor>(cfg);
      });
}

}  // namespace platform::processors::delta_to_cumulative
