#include "platform/processors/delta_to_rate/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/delta_to_rate/processor.h"

namespace platform::processors::delta_to_rate {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Turns the named delta sums of the batch into gauges holding each point's rate per second: its
value divided by the seconds from its start time to its time (0 when that span is not positive).
Other metrics, and named metrics that are not delta sums, pass unchanged. Main setting: `metrics`.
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
          "dataPoints": [{
            "startTimeUnixNano": "1767225600000000000",
            "timeUnixNano": "1767225610000000000",
            "asInt": "50"
          }]
        }
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "delta_to_rate", "params": {"metrics": ["http.requests"]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "delta_to_rate",
       .signals = {{component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("configuration parsing error: "),
       .validates = true,
       .alias = "deltatorate",
       .doc = kDoc,
       .example = {.signal = component::Signal::Metrics,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<deltaToRateProcessor>> {
        return std::make_shared<deltaToRateProcessor>(cfg);
      });
}

}  // namespace platform::processors::delta_to_rate
