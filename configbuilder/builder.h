// Builder: the collector configuration document of one request under construction (no-op
// receiver and exporter, the request's processors by identifier, one pipeline per signal), and
// its resolution into a CollectorConfig through the framework's resolver.
#pragma once

#include "platform/context/context.h"
#include "platform/otelcol/config.h"
#include "platform/otelcol/resolver.h"

namespace morvex::configbuilder {

using platform::Result;
using platform::component::ComponentID;
using platform::component::ComponentType;
using platform::component::Signal;

// The type "nop" and its identifier, used for the receiver and the exporter of every document.
const ComponentType& noopComponentType();
const ComponentID& nopID();

// The identifier of a signal's pipeline ("logs", "metrics", "traces").
const platform::otelcol::PipelineID& pipelineID(Signal signal);

struct Builder : platform::otelcol::ConfigDocument {
  // Resolves the document and decodes every entry through the factories. Error:
  // "failed to get create OTEL config: %w" around the resolver's error.
  Result<platform::otelcol::CollectorConfig> Build(
      const platform::RequestContext& ctx,
      const platform::otelcol::ComponentFactories& factories) const;
};

}  // namespace morvex::configbuilder
