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
when a policy samples it and no drop policy rules it out. A request's step waits for the
decisions due at most one second after their traces arrived, so within one request the caller
sees the traces kept then. Main settings: `policies`, `decision_wait` and `num_traces`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceSpans": [{
    "scopeSpans": [{
      "spans": [
        {
          "traceId": "0102030405060708090a0b0c0d0e0f10",
          "spanId": "0102030405060708",
          "name": "failed",
          "startTimeUnixNano": "1767225601000000000",
          "endTimeUnixNano": "1767225601200000000",
          "status": {"code": 2}
        },
        {
          "traceId": "1112131415161718191a1b1c1d1e1f20",
          "spanId": "1112131415161718",
          "name": "quick",
          "startTimeUnixNano": "1767225601000000000",
          "endTimeUnixNano": "1767225601010000000",
          "status": {"code": 1}
        }
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "tail_sampling",
  "params": {"decision_wait": "100ms",
             "policies": [{"name": "errors",
                           "type": "status_code",
                           "status_code": {"status_codes": ["ERROR"]}},
                          {"name": "slow", "type": "latency", "latency": {"threshold_ms": 500}}]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "tail_sampling",
       .signals = {{component::Signal::Traces, component::Stability::Beta}},
       .capabilities = {.MutatesData = false},
       .forwardsLater = true,
       .doc = kDoc,
       .example = {.signal = component::Signal::Traces,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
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
