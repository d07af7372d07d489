// The factory of the "removeemptyvalues" processor type: logs, metrics and traces, Alpha.
#pragma once

#include <memory>

#include "components/processor/removeemptyvaluesprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::removeemptyvaluesprocessor {

namespace component = platform::component;

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace morvex::components::removeemptyvaluesprocessor
