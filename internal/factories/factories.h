// The component types the service can build: the registration lists and the factory maps made
// from them.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/otelcol/factories.h"

namespace morvex::internal::factories {

using platform::Result;
using platform::otelcol::ComponentFactories;
using platform::otelcol::ExporterList;
using platform::otelcol::ProcessorList;
using platform::otelcol::ReceiverList;

// A registered processor type: its package folder, its factory and whether its line says
// FORWARDS_LATER (its instances hand batches on after their consume call has returned).
struct Registration {
  std::string_view folder;
  std::shared_ptr<const platform::component::ProcessorFactory> factory;
  bool forwardsLater = false;
};

// The registered processor types in table order, the order of the morvex_processor(...) calls of
// internal/factories/processors.cmake (processors.cpp is generated from them). A type whose
// component is not built yet is absent, so a request naming it is refused as an unregistered
// type.
std::vector<Registration> registeredProcessors();

// The registration lists, each component's factory in table order.
ReceiverList defaultReceivers();
ProcessorList defaultProcessors();
ExporterList defaultExporters();

// The factory maps of the three lists (see platform::otelcol::makeFactories for the errors).
Result<ComponentFactories> DefaultFactories();

}  // namespace morvex::internal::factories
