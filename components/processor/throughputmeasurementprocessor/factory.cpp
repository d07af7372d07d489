#include "components/processor/throughputmeasurementprocessor/factory.h"

#include "components/processor/throughputmeasurementprocessor/processor.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::throughputmeasurementprocessor {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Passes every batch on unchanged and measures a sampled share of the batches (size, item count,
optionally raw log bytes), counted as accepted or as refused downstream. One instance exists per
processor id in the process and is shared by the requests running at the same time, with the
settings of the first. Main settings: `enabled`, `sampling_ratio`, `measure_log_raw_bytes` and
`count_on_delivery`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{"resourceLogs": [{"scopeLogs": [{"logRecords": [{"body": {"stringValue": "x"}}]}]}]}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "throughputmeasurement",
  "params": {"sampling_ratio": 1.0, "measure_log_raw_bytes": true}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "throughputmeasurement",
       .signals = component::everySignal(component::Stability::Alpha),
       .capabilities = {.MutatesData = false},
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg,
         component::NextConsumer auto next) -> Result<std::shared_ptr<measuringProcessor>> {
        // One instance per id, shared by the pipelines of every signal that name it.
        auto tmp = createOrGetProcessor(cfg, set);
        if (!tmp.ok())
          return platform::errors::wrap("create throughputmeasurementprocessor", tmp.error());
        return std::make_shared<measuringProcessor>(std::move(*tmp), std::move(next));
      });
}

}  // namespace morvex::components::throughputmeasurementprocessor
