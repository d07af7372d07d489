// The factory of the "mask" processor type: logs, metrics and traces, Alpha.
#pragma once

#include <memory>

#include "components/processor/maskprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::maskprocessor {

namespace component = platform::component;

// "config is not of type maskprocessor.Config"
extern const Error errInvalidConfigType;

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace morvex::components::maskprocessor
