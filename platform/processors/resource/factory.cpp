#include "platform/processors/resource/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/resource/processor.h"

namespace platform::processors::resource {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Applies its actions, in order, to the attributes of every resource of the batch (the same actions
as the attributes processor's: insert, update, upsert, delete, hash, extract, convert). Main
setting: `attributes`.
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
[{"type": "resource",
  "params": {"attributes": [{"key": "deployment.environment",
                             "value": "prod",
                             "action": "insert"}]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "resource",
       .signals = component::everySignal(component::Stability::Beta),
       .capabilities = {.MutatesData = true},
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<resourceProcessor>> {
        // A processor without actions would do nothing; it is refused as its validation would.
        if (cfg.attributes.empty()) return errors::make("missing required field \"attributes\"");
        auto actions = shared::AttrProc::create(cfg.attributes);
        if (!actions.ok()) return actions.error();
        return std::make_shared<resourceProcessor>(std::move(*actions));
      });
}

}  // namespace platform::processors::resource
