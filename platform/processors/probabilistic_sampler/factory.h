// The ready-made processor of type "probabilistic_sampler".
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::processors::probabilistic_sampler {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace platform::processors::probabilistic_sampler
