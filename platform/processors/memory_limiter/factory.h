// The ready-made processor of type "memory_limiter".
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::processors::memory_limiter {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace platform::processors::memory_limiter
