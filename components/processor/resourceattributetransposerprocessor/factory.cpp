#include "components/processor/resourceattributetransposerprocessor/factory.h"

#include "components/processor/resourceattributetransposerprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::resourceattributetransposerprocessor {

namespace component = platform::component;

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
For each operation, copies the value of one resource attribute onto every log record or metric
data point of that resource that has no attribute of the operation's `to` name yet (data points
of exponential histograms are left alone); the resource attributes stay as they are. Main
setting: `operations`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "resource": {"attributes": [{"key": "host.name", "value": {"stringValue": "web-1"}}]},
    "scopeLogs": [{"logRecords": [{"body": {"stringValue": "x"}}]}]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "resourceattributetransposer",
  "params": {"operations": [{"from": "host.name", "to": "host"}]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "resourceattributetransposer",
       .signals = {{component::Signal::Metrics, component::Stability::Stable},
                   {component::Signal::Logs, component::Stability::Stable}},
       .capabilities = {.MutatesData = true},
       .wrongConfig =
           component::refuseDescribing("config was not of correct type for the processor: "),
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&, const Config& cfg) {
        return std::make_shared<transposerProcessor>(cfg);
      });
}

}  // namespace morvex::components::resourceattributetransposerprocessor
