// The factory of the "resourceattributetransposer" processor type: metrics and logs, Stable.
#pragma once

#include <memory>

#include "components/processor/resourceattributetransposerprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::resourceattributetransposerprocessor {

std::shared_ptr<const platform::component::ProcessorFactory> NewFactory();

}  // namespace morvex::components::resourceattributetransposerprocessor
