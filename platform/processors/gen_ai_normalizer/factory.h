// The ready-made processor of type "gen_ai_normalizer".
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::processors::gen_ai_normalizer {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace platform::processors::gen_ai_normalizer
