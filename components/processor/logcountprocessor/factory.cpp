#include "components/processor/logcountprocessor/factory.h"

#include "components/internal/countprocessor/factory.h"
#include "components/processor/logcountprocessor/processor.h"

namespace morvex::components::logcountprocessor {

namespace component = platform::component;

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Counts the log records of the batch that match a condition, by resource and by an attribute set
computed from each item, and passes every batch on unchanged. Every `interval` its timer turns
the counts into gauge metrics (`log.count` by default) that it hands to a named route of the
route table, so within one request the answer is the batch as it came. Main settings: `route`,
`match` (or `ottl_match`), `attributes` (or `ottl_attributes`) and `interval`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [{"severityNumber": 17, "body": {"stringValue": "payment failed"}}]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "logcount",
  "params": {"route": "counts", "interval": "10s", "ottl_match": "severity_number >= 17"}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return countprocessor::makeFactory<Config, logCountProcessor>("logcount", kDoc, kExamplePayload,
                                                           kExampleChain);
}

}  // namespace morvex::components::logcountprocessor
