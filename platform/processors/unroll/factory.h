// The ready-made processor of type "unroll".
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::processors::unroll {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace platform::processors::unroll
