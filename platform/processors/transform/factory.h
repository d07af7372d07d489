// The ready-made processor of type "transform".
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::processors::transform {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace platform::processors::transform
