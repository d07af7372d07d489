// The ready-made processor of type "resource".
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::processors::resource {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace platform::processors::resource
