#include "platform/processors/span/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/span/processor.h"

namespace platform::processors::span {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Changes every span of the batch that its `include` and `exclude` sections select, in this order:
`name.from_attributes` renames it from the values of attributes (when all are present, joined by
the separator); `name.to_attributes` turns the parts of the name that the rules' named groups
match into attributes, replacing each part by `{group}`; `status` sets its status code and
message. Main settings: `name` and `status`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceSpans": [{
    "scopeSpans": [{
      "spans": [{
        "traceId": "0102030405060708090a0b0c0d0e0f10",
        "spanId": "0102030405060708",
        "name": "/api/v1/document/12345678/update"
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "span",
  "params": {"name": {"to_attributes": {"rules": ["^/api/v1/document/(?P<documentId>.*)/update$"]}}}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "span",
       .signals = {{component::Signal::Traces, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .validates = true,
       .doc = kDoc,
       .example = {.signal = component::Signal::Traces,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<spanProcessor>> {
        return spanProcessor::create(cfg);
      });
}

}  // namespace platform::processors::span
