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

```json
[{"type": "spancount",
  "params": {"route": "counts",
             "ottl_attributes": {"service": "resource.attributes[\"service.name\"]"}}}]
```
)md";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return countprocessor::makeFactory<Config, spanCountProcessor>("spancount", kDoc);
}

}  // namespace morvex::components::spancountprocessor
