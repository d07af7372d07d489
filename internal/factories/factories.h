// The component types the service can build: the registration lists and the factory maps made
// from them.
#pragma once

#include <memory>
#include <vector>

#include "platform/otelcol/factories.h"

namespace morvex::internal::factories {

using platform::Result;
using platform::otelcol::ComponentFactories;
using platform::otelcol::ExporterList;
using platform::otelcol::ProcessorList;
using platform::otelcol::ReceiverList;

// The registration lists, each component's factory in table order.
ReceiverList defaultReceivers();
ProcessorList defaultProcessors();
ExporterList defaultExporters();

// The factory maps of the three lists (see platform::otelcol::makeFactories for the errors).
Result<ComponentFactories> DefaultFactories();

}  // namespace morvex::internal::factories
