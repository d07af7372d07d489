// The ready-made processor of type "attributes".
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::processors::attributes {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace platform::processors::attributes
