// The collector configuration document as the framework decodes it: components by identifier,
// each with its decoded configuration record, and the service's pipelines; and the factory maps
// the decoding looks types up in.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/component/component.h"
#include "platform/confmap/conf.h"

namespace platform::otelcol {

using component::ComponentID;
using component::ComponentType;
using component::Config;

// A record with no settings: any key is an error.
class EmptyConfig : public Config {
 public:
  Error unmarshal(const confmap::Conf& conf) override;
};

// The factory maps keyed by component type; an older alias is a second key of the same factory.
struct ComponentFactories {
  std::map<ComponentType, std::shared_ptr<const component::ReceiverFactory>> receivers;
  std::map<ComponentType, std::shared_ptr<const component::ProcessorFactory>> processors;
  std::map<ComponentType, std::shared_ptr<const component::ExporterFactory>> exporters;
};

struct PipelineConfig {
  std::vector<ComponentID> receivers;
  std::vector<ComponentID> processors;
  std::vector<ComponentID> exporters;
};

// The key of a pipeline: its signal as a type ("logs", "metrics", "traces") and an optional name.
using PipelineID = ComponentID;

struct CollectorConfig {
  std::map<ComponentID, std::shared_ptr<Config>> receivers;
  std::map<ComponentID, std::shared_ptr<Config>> processors;
  std::map<ComponentID, std::shared_ptr<Config>> exporters;
  std::map<PipelineID, PipelineConfig> pipelines;
};

}  // namespace platform::otelcol
