// The factory of the "lookup" processor type: logs, metrics and traces, Alpha.
#pragma once

#include <memory>

#include "components/processor/lookupprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::lookupprocessor {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace morvex::components::lookupprocessor
