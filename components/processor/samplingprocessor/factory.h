// The factory of the "sampling" processor type: traces, logs and metrics, Alpha.
#pragma once

#include <memory>

#include "components/processor/samplingprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::samplingprocessor {

std::shared_ptr<const platform::component::ProcessorFactory> NewFactory();

}  // namespace morvex::components::samplingprocessor
