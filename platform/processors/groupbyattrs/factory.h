// The ready-made processor of type "groupbyattrs".
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::processors::groupbyattrs {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace platform::processors::groupbyattrs
