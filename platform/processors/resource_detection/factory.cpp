#include "platform/processors/resource_detection/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/resource_detection/processor.h"

namespace platform::processors::resource_detection {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Runs its detectors, in order, once when the processor starts (in each request here), each within
`timeout`, and merges what they found into the resource of every batch: the first detector to
set an attribute wins, and with `override` the detected attributes replace those a resource
already has. Detectors read the environment (`env`, `system`, ...), a cloud's metadata service
or the Kubernetes API; a failing detector fails the start. Main settings: `detectors`,
`override` and `timeout`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "resource": {"attributes": [{"key": "service.name", "value": {"stringValue": "shop"}}]},
    "scopeLogs": [{"logRecords": [{"body": {"stringValue": "x"}}]}]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "resource_detection",
  "params": {"detectors": ["system"],
             "system": {"resource_attributes": {"host.name": {"enabled": false},
                                                "os.type": {"enabled": true}}}}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "resource_detection",
       .signals = component::everySignal(component::Stability::Beta),
       .capabilities = {.MutatesData = true},
       .validates = true,
       .alias = "resourcedetection",
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set,
         const Config& cfg) -> Result<std::shared_ptr<resourceDetectionProcessor>> {
        return resourceDetectionProcessor::create(cfg, set.telemetry.logger);
      });
}

}  // namespace platform::processors::resource_detection
