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

```json
[{"type": "interval", "params": {"interval": "30s", "pass_through": {"gauge": true}}}]
```
)md";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "interval",
       .signals = {{component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .validates = true,
       .forwardsLater = true,
       .doc = kDoc},
      [](const component::ProcessorSettings&, const Config& cfg,
         std::shared_ptr<component::MetricsConsumer> next)
          -> Result<std::shared_ptr<intervalProcessor>> {
        return std::make_shared<intervalProcessor>(cfg, std::move(next));
      });
}

}  // namespace platform::processors::interval
