// The no-op receiver and exporter of type "nop": they only fill configuration documents.
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::otelcol {

std::shared_ptr<const component::ReceiverFactory> NewNopReceiverFactory();
std::shared_ptr<const component::ExporterFactory> NewNopExporterFactory();

}  // namespace platform::otelcol
