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
and `wait_for_metadata`.

```json
[{"type": "k8s_attributes",
  "params": {"wait_for_metadata": true,
             "extract": {"metadata": ["k8s.pod.name", "k8s.namespace.name"]},
             "pod_association": [{"sources": [{"from": "resource_attribute",
                                               "name": "k8s.pod.ip"}]}]}}]
```
)md";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "k8s_attributes",
       .signals = component::everySignal(component::Stability::Beta),
       .capabilities = {.MutatesData = true},
       .validates = true,
       .alias = "k8sattributes",
       .doc = kDoc},
      [](const component::ProcessorSettings& set,
         const Config& cfg) -> Result<std::shared_ptr<k8sAttributesProcessor>> {
        return k8sAttributesProcessor::create(cfg, set.telemetry.logger);
      });
}

}  // namespace platform::processors::k8s_attributes
