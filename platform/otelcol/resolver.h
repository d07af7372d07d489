// Resolves a configuration document (a value tree with the sections "receivers", "processors",
// "exporters", "connectors", "extensions" and "service") into a CollectorConfig: references of the
// form ${scheme:...} are expanded first (only the inline "yaml" scheme exists), then each component
// entry is decoded into its factory's default configuration record.
#pragma once

#include "platform/otelcol/config.h"
#include "platform/pdata/dynamic_value.h"

namespace platform::otelcol {

// Errors: "cannot resolve the configuration: %w" for a failed expansion or settings nested past
// the data model's limit ("settings of %s nested more than 128 levels deep"), "cannot unmarshal the
// configuration: %w" for a failed decoding, the latter holding, for an unregistered type,
// "unknown type: %q for id: %q (valid values: %v)" with the registered types in sorted order.
Result<CollectorConfig> resolve(const pdata::DynamicValue& document,
                                const ComponentFactories& factories);

}  // namespace platform::otelcol
