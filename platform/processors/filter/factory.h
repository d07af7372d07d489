// The ready-made processor of type "filter".
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::processors::filter {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace platform::processors::filter
