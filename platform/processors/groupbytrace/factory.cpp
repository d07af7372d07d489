#include "platform/processors/groupbytrace/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/groupbytrace/processor.h"

namespace platform::processors::groupbytrace {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Holds the spans of each trace for `wait_duration` after its first span arrived, then hands the
trace on whole, from its timer: every due trace goes on in one batch, in the order the traces
arrived, each with the resources and scopes its spans came with. A request's step waits for the
release when `wait_duration` is at most one second (the default), so the caller then sees the
traces whole; with a longer one the answer is empty. Main settings: `wait_duration` and
`num_traces`.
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
          "name": "a"
        },
        {
          "traceId": "1112131415161718191a1b1c1d1e1f20",
          "spanId": "1112131415161718",
          "name": "b"
        },
        {
          "traceId": "0102030405060708090a0b0c0d0e0f10",
          "spanId": "0102030405060709",
          "name": "c",
          "parentSpanId": "0102030405060708"
        }
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "groupbytrace", "params": {"wait_duration": "100ms", "num_traces": 1000}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "groupbytrace",
       .signals = {{component::Signal::Traces, component::Stability::Beta}},
       .capabilities = {.MutatesData = true},
       .validates = true,
       .forwardsLater = true,
       .doc = kDoc,
       .example = {.signal = component::Signal::Traces,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg,
         std::shared_ptr<component::TracesConsumer> next)
          -> Result<std::shared_ptr<groupByTraceProcessor>> {
        auto p = std::make_shared<groupByTraceProcessor>(cfg, set.clock);
        p->forwardTo(std::move(next));
        return p;
      });
}

}  // namespace platform::processors::groupbytrace
