#include "platform/processors/nop/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/otelcol/config.h"

namespace platform::processors::nop {

namespace {

// Takes every batch and hands nothing on.
struct nopProcessor {
  template <class Batch>
  Result<Batch> process(const RequestContext&, Batch) const {
    return component::errSkipProcessingData;
  }
};

}  // namespace

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Takes every batch and hands nothing on: the answer is an empty batch. It has no settings.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{"resourceLogs": [{"scopeLogs": [{"logRecords": [{"body": {"stringValue": "x"}}]}]}]}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "nop"}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<otelcol::EmptyConfig>(
      {.type = "nop",
       .signals = component::everySignal(component::Stability::Stable),
       .capabilities = {.MutatesData = false},
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&, const otelcol::EmptyConfig&) {
        return std::make_shared<nopProcessor>();
      });
}

}  // namespace platform::processors::nop
