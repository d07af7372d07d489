// The ready-made processor of type "redaction".
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::processors::redaction {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace platform::processors::redaction
