#include "platform/processors/cumulative_to_delta/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/cumulative_to_delta/processor.h"

namespace platform::processors::cumulative_to_delta {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Turns monotonic cumulative sums and cumulative histograms into deltas against the previous point
of the same stream. Each request starts with no stream state: a stream's first point only
records the state (unless `initial_value` lets it through), and later points of the same stream
in the batch become differences to the point before them. A point older than the one before it,
a restart (a smaller value) and a point flagged as holding no value are dropped; metrics left
without points are removed, and so are emptied scopes and resources. Main settings: `include`,
`exclude` and `initial_value`.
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
            {
              "startTimeUnixNano": "1767225600000000000",
              "timeUnixNano": "1767225610000000000",
              "asInt": "10"
            },
            {
              "startTimeUnixNano": "1767225600000000000",
              "timeUnixNano": "1767225620000000000",
              "asInt": "15"
            },
            {
              "startTimeUnixNano": "1767225600000000000",
              "timeUnixNano": "1767225630000000000",
              "asInt": "22"
            }
          ]
        }
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "cumulative_to_delta",
  "params": {"include": {"metrics": ["^http\\."], "match_type": "regexp"},
             "initial_value": "keep"}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "cumulative_to_delta",
       .signals = {{component::Signal::Metrics, component::Stability::Beta}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("configuration parsing error: "),
       .validates = true,
       .alias = "cumulativetodelta",
       .doc = kDoc,
       .example = {.signal = component::Signal::Metrics,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set,
         const Config& cfg) -> Result<std::shared_ptr<cumulativeToDeltaProcessor>> {
        return cumulativeToDeltaProcessor::create(cfg, set.clock);
      });
}

}  // namespace platform::processors::cumulative_to_delta
