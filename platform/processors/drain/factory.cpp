#include "platform/processors/drain/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/drain/processor.h"

namespace platform::processors::drain {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Trains a Drain parse tree on the text of each log record's body, in batch order, and writes the
template of the record's cluster into `template_attribute`; it annotates and never drops. A body
whose text is empty or only white space is neither trained on nor annotated. The tree starts in
each request from `seed_templates` and `seed_logs`. Main settings: `tree_depth`,
`merge_threshold`, `template_attribute` and `seed_templates`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [
        {"body": {"stringValue": "user alice logged in from 10.0.0.1"}},
        {"body": {"stringValue": "user bob logged in from 10.0.0.2"}},
        {"body": {"stringValue": "disk full on /var"}}
      ]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "drain",
  "params": {"merge_threshold": 0.5, "seed_templates": ["user <*> logged in from <*>"]}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "drain",
       .signals = {{component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<drainProcessor>> {
        auto tree = Tree::make({.depth = cfg.tree_depth,
                                .similarity = cfg.merge_threshold,
                                .maxChildren = cfg.max_node_children,
                                .maxClusters = cfg.max_clusters,
                                .extraDelimiters = cfg.extra_delimiters});
        if (!tree.ok()) return tree.error();
        if (Error e = cfg.Validate(); !e.ok()) return e;
        return std::make_shared<drainProcessor>(cfg, std::move(*tree));
      });
}

}  // namespace platform::processors::drain
