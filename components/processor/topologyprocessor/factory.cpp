#include "components/processor/topologyprocessor/factory.h"

#include "components/processor/topologyprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::topologyprocessor {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Passes every batch on unchanged and records the gateway that four request headers name
(configuration, account and organization ids), with the time it was last seen; nothing attaches
request headers to a batch here, so no route is recorded. One instance exists per processor id
in the process, shared by the requests running at the same time. Main settings: the gateway's
identity (`configuration`, `organizationID`, `accountID`).
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{"resourceLogs": [{"scopeLogs": [{"logRecords": [{"body": {"stringValue": "x"}}]}]}]}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "topology",
  "params": {"configuration": "edge", "organizationID": "org-1", "accountID": "acct-1"}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "topology",
       .signals = component::everySignal(component::Stability::Alpha),
       .capabilities = {.MutatesData = false},
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg) {
        // One instance per id, shared by the pipelines of every signal that name it.
        return createOrGetProcessor(cfg, set);
      });
}

}  // namespace morvex::components::topologyprocessor
