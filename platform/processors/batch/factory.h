// The ready-made processor of type "batch".
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::processors::batch {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace platform::processors::batch
