#include "platform/processors/groupbytrace/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/groupbytrace/processor.h"

namespace platform::processors::groupbytrace {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Holds the spans of each trace for `wait_duration` after its first span arrived, then hands the
trace on whole, from its timer: every due trace goes on in one batch, in the order the traces
arrived, each with the resources and scopes its spans came with. A request's step waits up to
one second for what its call did not forward, so within one request the caller sees the traces
released in that time. Main settings: `wait_duration` and `num_traces`.

```json
[{"type": "groupbytrace", "params": {"wait_duration": "100ms", "num_traces": 1000}}]
```
)md";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "groupbytrace",
       .signals = {{component::Signal::Traces, component::Stability::Beta}},
       .capabilities = {.MutatesData = true},
       .validates = true,
       .forwardsLater = true,
       .doc = kDoc},
      [](const component::ProcessorSettings& set, const Config& cfg,
         std::shared_ptr<component::TracesConsumer> next)
          -> Result<std::shared_ptr<groupByTraceProcessor>> {
        auto p = std::make_shared<groupByTraceProcessor>(cfg, set.clock);
        p->forwardTo(std::move(next));
        return p;
      });
}

}  // namespace platform::processors::groupbytrace
