#include "platform/processors/logstransform/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/logstransform/processor.h"

namespace platform::processors::logstransform {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Turns each log record of the batch into an entry, runs the entries through the operator pipeline
(parsers, field transformers, routers, recombine, ...) and makes the entries that come out of
it the answer's records, all within the one call: operators that hold entries, such as
recombine, hand them on at the end of the batch. Records stay under their resource and scope; a
record whose resource or scope name an operator changed moves to a resource or scope of its own
beside the original. Main setting: `operators`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{"logRecords": [{"body": {"stringValue": "ERROR disk full"}}]}]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "logstransform",
  "params": {"operators": [{"type": "regex_parser", "regex": "^(?P<level>[A-Z]+) (?P<msg>.*)$"}]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "logstransform",
       .signals = {{component::Signal::Logs, component::Stability::Development}},
       .capabilities = {.MutatesData = true},
       .validates = true,
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<logsTransformProcessor>> {
        std::vector<pdata::DynamicMap> operators;
        operators.reserve(cfg.operators.size());
        for (const auto& op : cfg.operators) operators.push_back(op.settings);
        auto pipeline = internal::Pipeline::build(operators);
        if (!pipeline.ok()) return pipeline.error();
        return std::make_shared<logsTransformProcessor>(std::move(*pipeline));
      });
}

}  // namespace platform::processors::logstransform
