#include "platform/processors/interval/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/interval/processor.h"

namespace platform::processors::interval {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Hands on delta metrics and non-monotonic sums (and gauges and summaries where `pass_through`
says so) at once, and holds every other point per stream, the latest replacing an older one,
handing the held points on every `interval` from its timer. Within one request the answer holds
only what passes through at once; the held part goes on after the step and never reaches the
caller. Main settings: `interval`, `pass_through` and `aggregate_to_histogram`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceMetrics": [{
    "scopeMetrics": [{
      "metrics": [
        {
          "name": "temperature",
          "gauge": {"dataPoints": [{"timeUnixNano": "1767225610000000000", "asDouble": 21.5}]}
        },
        {
          "name": "http.requests",
          "sum": {
            "aggregationTemporality": 2,
            "isMonotonic": true,
            "dataPoints": [{
              "startTimeUnixNano": "1767225600000000000",
              "timeUnixNano": "1767225610000000000",
              "asInt": "10"
            }]
          }
        }
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "interval", "params": {"interval": "30s", "pass_through": {"gauge": true}}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "interval",
       .signals = {{component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .validates = true,
       .forwardsLater = true,
       .doc = kDoc,
       .example = {.signal = component::Signal::Metrics,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&, const Config& cfg,
         std::shared_ptr<component::MetricsConsumer> next)
          -> Result<std::shared_ptr<intervalProcessor>> {
        return std::make_shared<intervalProcessor>(cfg, std::move(next));
      });
}

}  // namespace platform::processors::interval
