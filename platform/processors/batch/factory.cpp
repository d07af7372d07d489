#include "platform/processors/batch/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/batch/processor.h"

namespace platform::processors::batch {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Collects the items (log records, spans, data points) it is given and hands them on in batches:
once it holds `send_batch_size` items, or at once when `timeout` is 0, it hands on batches of at
most `send_batch_max_size` items during the call; what it still holds goes on when the `timeout`
timer fires, which a request's step waits for when `timeout` is at most one second. Main
settings: `timeout`, `send_batch_size` and `send_batch_max_size`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [
        {"body": {"stringValue": "first"}},
        {"body": {"stringValue": "second"}},
        {"body": {"stringValue": "third"}}
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "batch",
  "params": {"timeout": "0s", "send_batch_size": 2, "send_batch_max_size": 2}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "batch",
       .signals = component::everySignal(component::Stability::Beta),
       .capabilities = {.MutatesData = true},
       .validates = true,
       .forwardsLater = true,
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&, const Config& cfg,
         component::NextConsumer auto next) -> Result<std::shared_ptr<batchProcessor>> {
        // The batcher of the signal hands its batches on by itself, from the call or its timer.
        auto p = std::make_shared<batchProcessor>(cfg, component::signalOf(next));
        p->forwardTo(std::move(next));
        return p;
      });
}

}  // namespace platform::processors::batch
