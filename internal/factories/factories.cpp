#include "internal/factories/factories.h"

#include <utility>

#include "platform/otelcol/nop.h"

namespace morvex::internal::factories {

ReceiverList defaultReceivers() { return {platform::otelcol::NewNopReceiverFactory()}; }

ExporterList defaultExporters() { return {platform::otelcol::NewNopExporterFactory()}; }

ProcessorList defaultProcessors() {
  ProcessorList list;
  for (auto& r : registeredProcessors()) list.push_back(std::move(r.factory));
  return list;
}

Result<ComponentFactories> DefaultFactories() {
  return platform::otelcol::makeFactories(defaultReceivers(), defaultProcessors(),
                                          defaultExporters());
}

}  // namespace morvex::internal::factories
