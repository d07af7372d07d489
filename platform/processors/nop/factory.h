// The no-op processor of type "nop": it takes every batch and forwards nothing.
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::processors::nop {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace platform::processors::nop
