// The ready-made processor of type "span".
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::processors::span {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace platform::processors::span
