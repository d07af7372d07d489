#include "components/processor/randomfailureprocessor/factory.h"

#include "components/processor/randomfailureprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::randomfailureprocessor {

namespace component = platform::component;

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Refuses the whole batch of a request, with the configured probability, with the configured
error text instead of passing it on; a batch that is not refused passes unchanged. Main
settings: `failure_rate` (0 to 1) and `error_message`. The example refuses every batch
(`failure_rate` 1), so that its answer is always the refusal.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{"resourceLogs": [{"scopeLogs": [{"logRecords": [{"body": {"stringValue": "x"}}]}]}]}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "randomfailure", "params": {"failure_rate": 1, "error_message": "try again"}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "randomfailure",
       .signals = component::everySignal(component::Stability::Development),
       .capabilities = {.MutatesData = true},
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&, const Config& cfg) {
        return std::make_shared<randomFailureProcessor>(cfg, platform::random::Float64);
      });
}

}  // namespace morvex::components::randomfailureprocessor
