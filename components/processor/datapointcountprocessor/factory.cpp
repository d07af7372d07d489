#include "components/processor/datapointcountprocessor/factory.h"

#include "components/internal/countprocessor/factory.h"
#include "components/processor/datapointcountprocessor/processor.h"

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
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceMetrics": [{
    "scopeMetrics": [{
      "metrics": [{
        "name": "cpu.usage",
        "gauge": {"dataPoints": [{"timeUnixNano": "1767225610000000000", "asDouble": 0.5}]}
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "datapointcount", "params": {"route": "counts", "metric_name": "points.seen"}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return countprocessor::makeFactory<Config, metricCountProcessor>("datapointcount", kDoc, kExamplePayload,
                                                           kExampleChain);
}

}  // namespace morvex::components::datapointcountprocessor
