// The component types the service can build: the registration lists and the factory maps made
// from them.
#pragma once

#include <memory>
#include <vector>

#include "platform/otelcol/config.h"

namespace morvex::internal::factories {

using platform::Result;
using platform::otelcol::ComponentFactories;

using ReceiverList = std::vector<std::shared_ptr<const platform::component::ReceiverFactory>>;
using ProcessorList = std::vector<std::shared_ptr<const platform::component::ProcessorFactory>>;
using ExporterList = std::vector<std::shared_ptr<const platform::component::ExporterFactory>>;

// The registration lists, each component's factory in table order.
ReceiverList defaultReceivers();
ProcessorList defaultProcessors();
ExporterList defaultExporters();

// The three factory maps of the lists (an alias is a second key of its factory). Errors:
// "duplicate component factory %q", "duplicate component factory %q (alias of %q)"; several
// failed maps are joined with "; " and returned as "make factory maps: %w".
Result<ComponentFactories> makeFactories(const ReceiverList& receivers,
                                         const ProcessorList& processors,
                                         const ExporterList& exporters);

Result<ComponentFactories> DefaultFactories();

}  // namespace morvex::internal::factories
