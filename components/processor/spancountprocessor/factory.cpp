#include "components/processor/spancountprocessor/factory.h"

#include "components/internal/countprocessor/factory.h"
#include "components/processor/spancountprocessor/processor.h"

namespace morvex::components::spancountprocessor {

namespace component = platform::component;

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Counts the spans of the batch that match a condition, by resource and by an attribute set
computed from each item, and passes every batch on unchanged. Every `interval` its timer turns
the counts into gauge metrics (`span.count` by default) that it hands to a named route of the
route table, so within one request the answer is the batch as it came. Main settings: `route`,
`match` (or `ottl_match`), `attributes` (or `ottl_attributes`) and `interval`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceSpans": [{
    "resource": {"attributes": [{"key": "service.name", "value": {"stringValue": "shop"}}]},
    "scopeSpans": [{
      "spans": [{
        "traceId": "0102030405060708090a0b0c0d0e0f10",
        "spanId": "0102030405060708",
        "name": "s"
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "spancount",
  "params": {"route": "counts",
             "ottl_attributes": {"service": "resource.attributes[\"service.name\"]"}}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return countprocessor::makeFactory<Config, spanCountProcessor>("spancount", kDoc, kExamplePayload,
                                                           kExampleChain);
}

}  // namespace morvex::components::spancountprocessor
