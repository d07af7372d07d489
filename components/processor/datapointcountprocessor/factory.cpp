#include "components/processor/datapointcountprocessor/factory.h"

#include "components/processor/datapointcountprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::datapointcountprocessor {

namespace component = platform::component;

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Counts the data points of the batch that match a condition, by resource and by an attribute set
computed from each item, and passes every batch on unchanged. Every `interval` its timer turns
the counts into gauge metrics (`datapoint.count` by default) that it hands to a named route of the
route table, so within one request the answer is the batch as it came. Main settings: `route`,
`match` (or `ottl_match`), `attributes` (or `ottl_attributes`) and `interval`.

```json
[{"type": "datapointcount", "params": {"route": "counts", "metric_name": "points.seen"}}]
```
)md";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "datapointcount",
       .signals = {{component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = false},
       .doc = kDoc},
      [](const component::ProcessorSettings& set, const Config& cfg,
         std::shared_ptr<component::MetricsConsumer> next) {
        return metricCountProcessor::create(set, cfg, routereceiver::routes(), std::move(next));
      });
}

}  // namespace morvex::components::datapointcountprocessor
