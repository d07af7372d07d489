#include "platform/processors/drain/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/drain/processor.h"

namespace platform::processors::drain {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "drain",
       .signals = {{component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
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
