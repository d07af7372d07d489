// Resolves a configuration document into a CollectorConfig: references of the form ${scheme:...} in
// the components' settings are expanded first (only the inline "yaml" scheme exists), then each
// component's settings are decoded into its factory's default configuration record.
#pragma once

#include <map>

#include "platform/otelcol/config.h"
#include "platform/pdata/dynamic_value.h"

namespace platform::otelcol {

// A configuration document in its parts: the settings of each component by identifier (a map
// value, or null for none) and the service's pipelines.
struct ConfigDocument {
  std::map<ComponentID, pdata::DynamicValue> receivers;
  std::map<ComponentID, pdata::DynamicValue> processors;
  std::map<ComponentID, pdata::DynamicValue> exporters;
  std::map<PipelineID, PipelineConfig> pipelines;
};

// Every component's settings are expanded, then checked against the nesting limit, then decoded;
// each step goes over the sections in the order "exporters", "processors", "receivers" and over
// the entries of a section in the order of their identifiers' text, and the first failure ends the
// resolution. Errors: "cannot resolve the configuration: %w" for a failed expansion or settings
// nested past the data model's limit ("settings of %s nested more than 128 levels deep"), "cannot
// unmarshal the configuration: %w" for a failed decoding, the latter holding, for an unregistered
// type, "unknown type: %q for id: %q (valid values: %v)" with the registered types in sorted order.
Result<CollectorConfig> resolve(const ConfigDocument& document,
                                const ComponentFactories& factories);

}  // namespace platform::otelcol
