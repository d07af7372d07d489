#include "platform/processors/unroll/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/unroll/processor.h"

namespace platform::processors::unroll {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Turns each log record of the batch whose body is a list into one record per element (a copy of
the record with the element as its body; an empty element becomes an empty text). Within a scope
the records that are not lists keep their places at the front and the unrolled records follow,
in order. Main setting: `recursive`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [
        {"body": {"arrayValue": {"values": [{"stringValue": "a"}, {"stringValue": "b"}]}}},
        {"body": {"stringValue": "plain"}}
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "unroll", "params": {"recursive": true}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "unroll",
       .signals = {{component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&, const Config& cfg) {
        return std::make_shared<unrollProcessor>(cfg.recursive);
      });
}

}  // namespace platform::processors::unroll
