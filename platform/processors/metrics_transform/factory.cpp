#include "platform/processors/metrics_transform/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/metrics_transform/processor.h"

namespace platform::processors::metrics_transform {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Runs its transforms in order over every resource's scopes in the batch, each on the result of
the ones before: `update` renames the selected metrics and applies the operations in place;
`insert` appends an operated copy; `combine` merges the points of all selected metrics of a
scope into one new metric and removes the originals; `group` moves the selected metrics to a new
resource. Operations add, rename or delete labels and values, scale values, toggle int/double
and aggregate over labels. Main setting: `transforms`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceMetrics": [{
    "scopeMetrics": [{
      "metrics": [{
        "name": "system.cpu.usage",
        "gauge": {"dataPoints": [{"timeUnixNano": "1767225610000000000", "asDouble": 0.25}]}
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "metrics_transform",
  "params": {"transforms": [{"include": "system.cpu.usage",
                             "action": "update",
                             "new_name": "cpu.usage",
                             "operations": [{"action": "add_label",
                                             "new_label": "unit",
                                             "new_value": "ratio"}]}]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "metrics_transform",
       .signals = {{component::Signal::Metrics, component::Stability::Beta}},
       .capabilities = {.MutatesData = true},
       .alias = "metricstransform",
       .doc = kDoc,
       .example = {.signal = component::Signal::Metrics,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set,
         const Config& cfg) -> Result<std::shared_ptr<metricsTransformProcessor>> {
        auto transforms = compile(cfg, set.buildInfo.version);
        if (!transforms.ok()) return transforms.error();
        return std::make_shared<metricsTransformProcessor>(set.telemetry.logger,
                                                           std::move(*transforms));
      });
}

}  // namespace platform::processors::metrics_transform
