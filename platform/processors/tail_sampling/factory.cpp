#include "platform/processors/tail_sampling/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/memory/unrefused.h"
#include "platform/processors/tail_sampling/processor.h"

namespace platform::processors::tail_sampling {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Holds the spans of each trace until its decision, due `decision_wait` after its first span
arrived (sooner with `decision_wait_after_root_received`), and hands on the traces its policies
sample, from its timer, each with the resources and scopes its spans came with. A trace is kept
when a policy samples it and no drop policy rules it out. A request's step waits up to one
second for what its call did not forward, so within one request the caller sees the traces
decided in that time. Main settings: `policies`, `decision_wait` and `num_traces`.

```json
[{"type": "tail_sampling",
  "params": {"decision_wait": "100ms",
             "policies": [{"name": "errors",
                           "type": "status_code",
                           "status_code": {"status_codes": ["ERROR"]}},
                          {"name": "slow", "type": "latency", "latency": {"threshold_ms": 500}}]}}]
```
)md";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "tail_sampling",
       .signals = {{component::Signal::Traces, component::Stability::Beta}},
       .capabilities = {.MutatesData = false},
       .forwardsLater = true,
       .doc = kDoc},
      [](const component::ProcessorSettings& set, const Config& cfg,
         std::shared_ptr<component::TracesConsumer> next)
          -> Result<std::shared_ptr<tailSamplingProcessor>> {
        std::vector<tailSamplingProcessor::NamedPolicy> policies;
        platform::memory::FlatHashSet<std::string> names;
        for (const auto& p : cfg.policies) {
          if (!names.insert(p.name).second) {
            return errors::make("duplicate policy name \"" + p.name + "\"");
          }
          auto e = buildPolicy(p);
          if (!e.ok()) return e.error();
          policies.push_back({p.name, std::move(*e)});
        }
        auto proc = std::make_shared<tailSamplingProcessor>(cfg, std::move(policies), set.clock);
        proc->forwardTo(std::move(next));
        return proc;
      });
}

}  // namespace platform::processors::tail_sampling
