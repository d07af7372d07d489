#include "platform/processors/k8s_attributes/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/k8s_attributes/processor.h"

namespace platform::processors::k8s_attributes {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Lists the cluster's pods (and the namespaces, nodes and owners its rules need) from the
Kubernetes API when it starts, matches each resource of the batch to a pod by its association
rules and adds the pod's metadata, labels and annotations to the resource. Within one request a
batch is enriched only with `wait_for_metadata: true`, since the listing otherwise finishes
after the batch has passed. Main settings: `auth_type`, `extract`, `pod_association`, `filter`
and `wait_for_metadata`. The example needs no cluster, so it shows `passthrough`, where the API is
left alone and a resource's pod address (here its `ip` attribute) is only copied to `k8s.pod.ip`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "resource": {"attributes": [{"key": "ip", "value": {"stringValue": "10.1.2.3"}}]},
    "scopeLogs": [{"logRecords": [{"body": {"stringValue": "x"}}]}]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "k8s_attributes", "params": {"passthrough": true}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "k8s_attributes",
       .signals = component::everySignal(component::Stability::Beta),
       .capabilities = {.MutatesData = true},
       .validates = true,
       .alias = "k8sattributes",
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set,
         const Config& cfg) -> Result<std::shared_ptr<k8sAttributesProcessor>> {
        return k8sAttributesProcessor::create(cfg, set.telemetry.logger);
      });
}

}  // namespace platform::processors::k8s_attributes
