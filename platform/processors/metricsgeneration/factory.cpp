#include "platform/processors/metricsgeneration/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/metricsgeneration/processor.h"

namespace platform::processors::metricsgeneration {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Makes new metrics from existing ones: each rule, in order, makes a metric in every resource of
the batch that holds its operand metrics (gauges or sums), one point per point of `metric1`, its
value combined with the value of `metric2`'s first point (`calculate`) or with `scale_by`
(`scale`). A division by zero makes no point; the new metric has the kind of `metric1`, the
rule's name and unit and double values, and goes into the scope that holds `metric1`. Main
setting: `rules`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceMetrics": [{
    "scopeMetrics": [{
      "metrics": [
        {
          "name": "memory.used",
          "gauge": {"dataPoints": [{"timeUnixNano": "1767225610000000000", "asInt": "512"}]}
        },
        {
          "name": "memory.total",
          "gauge": {"dataPoints": [{"timeUnixNano": "1767225610000000000", "asInt": "2048"}]}
        }
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "metricsgeneration",
  "params": {"rules": [{"name": "memory.utilization",
                        "unit": "%",
                        "type": "calculate",
                        "metric1": "memory.used",
                        "metric2": "memory.total",
                        "operation": "percent"}]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "metricsgeneration",
       .signals = {{component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .validates = true,
       .doc = kDoc,
       .example = {.signal = component::Signal::Metrics,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<metricsGenerationProcessor>> {
        // Attribute matching is behind a feature gate that is off, as every gate is here.
        return std::make_shared<metricsGenerationProcessor>(cfg.rules, false);
      });
}

}  // namespace platform::processors::metricsgeneration
